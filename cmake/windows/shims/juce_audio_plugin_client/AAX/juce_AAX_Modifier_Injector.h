// Debian's JUCE source package strips the AAX folder, but JUCE's Windows peer still includes
// this one header for the two interfaces an AAX wrapper uses to inject modifier keys. LUMO has
// no AAX wrapper: the interfaces are declared as the peer uses them, and nothing provides keys.
#pragma once

namespace juce
{
struct ModifierKeyProvider
{
    virtual ~ModifierKeyProvider() = default;
    virtual int getWin32Modifiers() const = 0;
};

struct ModifierKeyReceiver
{
    virtual ~ModifierKeyReceiver() = default;
    virtual void setModifierKeyProvider (ModifierKeyProvider*) = 0;
    virtual void removeModifierKeyProvider() = 0;
};
} // namespace juce
