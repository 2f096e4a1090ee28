/*
 * Holds the colour table for the themes and hands out references into it. A caller that gives no
 * index gets the entry chosen by the shared atomic index; a caller that gives one gets that entry
 * after clamping. The table is constant and lasts until the process ends, so a reference stays
 * valid, but one kept across a theme change goes on giving the old theme's colours.
 */
#include "ThemePalette.h"

#include <array>

namespace lumo::editor::shared
{
    // Graphite applies until something stores another index. A number outside the table may be
    // stored here, since getPalette clamps it at the lookup.
    std::atomic<int> themeIndex { 1 };

    namespace
    {
        using C = juce::Colour;

        // Built once, on first use (a function-local static is initialised thread-safely).
        const std::array<ThemePalette, themeCount>& palettes()
        {
            // Each entry is filled by position, so the values must follow the order of the
            // struct's fields: two swapped colours still compile and simply paint wrong. Raising
            // themeCount without adding an entry compiles too and leaves a palette of transparent
            // colours. The first two digits are the opacity: 0x14EFE6D6 is Night's primary text
            // colour at 20 / 255, about 8 percent.
            static const std::array<ThemePalette, themeCount> all {
                ThemePalette {
                    // Night
                    C (0xFF15120F), C (0xFF1B1713),
                    C (0xFF1E1A16), C (0x14EFE6D6), C (0x26EFE6D6),
                    C (0xFFEFE6D6), C (0xFFA99D8B), C (0xFF75695B),
                    C (0xFFC9A77D),
                    C (0xFF0A0807), C (0x0FEFE6D6),
                    C (0xFFF0A93A), C (0xFFFFD25A), C (0xFFFF5A45),
                    C (0xFF3A2A12), C (0xFF3D3112), C (0xFF3D1712),
                    C (0xFF4A3F37), C (0xFF1B1512), C (0xFF2C241F), C (0xFFEFE6D6),
                    C (0xFF6FB2E0), C (0xFF12324A), C (0xFFD6ECFF),
                    C (0xFF1C2A36), C (0xFF3D1712),
                    C (0xFF2E6A4B), C (0xFFEFE6D6),
                    C (0xFF241E19), C (0x24EFE6D6), C (0xFFC9BBA6),
                    C (0x66000000),
                    C (0xFFE2DDD3), C (0xFFA8A297), C (0xFF8A857B), C (0xFF15110E),
                    C (0xFFF0A93A), C (0xFFFF6B57), C (0xFF5FCB6A),
                    C (0xFF8AB4F8), C (0xFFFF7A66),
                    false },
                ThemePalette {
                    // Graphite
                    C (0xFF14161A), C (0xFF1A1D21),
                    C (0xFF1E2126), C (0x14DCE4EC), C (0x24DCE4EC),
                    C (0xFFE7EAEE), C (0xFF9AA3AE), C (0xFF6B737D),
                    C (0xFF9FB3C8),
                    C (0xFF090B0D), C (0x0FDCE4EC),
                    C (0xFF46C774), C (0xFFF2C94C), C (0xFFEB5757),
                    C (0xFF18291F), C (0xFF2D2A14), C (0xFF341616),
                    C (0xFF444B53), C (0xFF16191C), C (0xFF2B3036), C (0xFFE7EAEE),
                    C (0xFF5AA9E6), C (0xFF123047), C (0xFFD8ECFB),
                    C (0xFF18283A), C (0xFF341616),
                    C (0xFF2F6F52), C (0xFFEEF6F1),
                    C (0xFF23272C), C (0x24DCE4EC), C (0xFFB9C1CA),
                    C (0x66000000),
                    C (0xFFE6E9EC), C (0xFFA9AFB6), C (0xFF8B9198), C (0xFF121417),
                    C (0xFFF2C94C), C (0xFFFF6B5E), C (0xFF5FCB6A),
                    C (0xFF8AB4F8), C (0xFFFF7A66),
                    false },
                ThemePalette {
                    // Light
                    C (0xFFE8E4DE), C (0xFFEFEBE5),
                    C (0xFFF8F6F2), C (0x1A282018), C (0xE6FFFFFF),
                    C (0xFF1F1B17), C (0xFF675E54), C (0xFF8F857A),
                    C (0xFF8A6A43),
                    C (0xFF1B1714), C (0x33000000),
                    C (0xFF46C774), C (0xFFF2C94C), C (0xFFEB5757),
                    C (0xFF18291F), C (0xFF2D2A14), C (0xFF341616),
                    C (0xFFFFFFFF), C (0xFFD6D0C7), C (0xFFDDD7CE), C (0xFF2A241F),
                    C (0xFF2F7FBF), C (0xFF2F7FBF), C (0xFFFFFFFF),
                    C (0xFFC9D6E2), C (0xFFEBCDC8),
                    C (0xFF2E6A4B), C (0xFFFFFFFF),
                    C (0xFFECE8E2), C (0x29282018), C (0xFF4A423A),
                    C (0xFFFFFFFF),
                    C (0xFFFFFFFF), C (0xFFC9C3BA), C (0xFFAAA39A), C (0xFF2A241F),
                    C (0xFFB07616), C (0xFFC9372C), C (0xFF2E8A45),
                    C (0xFF2F6DB5), C (0xFFB42318),
                    true },
            };
            return all;
        }
    }

    const ThemePalette& getPalette (int index)
    {
        // The clamp comes before the cast, because a negative index cast first would become a huge
        // one: -1 gives entry 0, 7 gives entry 2.
        return palettes()[(size_t) juce::jlimit (0, themeCount - 1, index)];
    }

    const ThemePalette& getPalette()
    {
        // Relaxed order is enough, as the index publishes no other data.
        return getPalette (themeIndex.load (std::memory_order_relaxed));
    }

} // namespace lumo::editor::shared
