#pragma once

#include <juce_core/juce_core.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <fstream>

/** Makes the ports below `end` privileged in this network namespace and takes from this thread
    the right to bind them: the kernel then refuses them with EACCES, as Windows refuses the
    ranges it keeps for itself. Only where the namespace is the test's own (nothing but lo). */
class PrivilegedPortsBelow
{
public:
    explicit PrivilegedPortsBelow (int end)
    {
        if (! hasOnlyLoopback() || ! rangeStart.write ("50000 60999") || ! unprivilegedStart.write (juce::String (end)))
            return;

        capabilities (false, savedRights);
        auto rights = savedRights;
        rights[0].effective &= ~(1u << CAP_NET_BIND_SERVICE);
        active = capabilities (true, rights);
    }

    ~PrivilegedPortsBelow()
    {
        if (active)
            capabilities (true, savedRights);
    }

    bool isActive() const { return active; }

private:
    /** A setting of the namespace, put back as it was when this goes. */
    struct Setting
    {
        explicit Setting (const char* settingPath) : path (settingPath),
                                                     saved (juce::File (path).loadFileAsString().trim()) {}
        ~Setting()
        {
            if (changed)
                std::ofstream (path) << saved;
        }

        bool write (const juce::String& value)
        {
            changed = static_cast<bool> (std::ofstream (path) << value);
            return changed && juce::File (path).loadFileAsString().trim() == value.replace (" ", "\t");
        }

        const char* path;
        juce::String saved;
        bool changed = false;
    };

    static bool hasOnlyLoopback()
    {
        juce::StringArray interfaces;
        interfaces.addLines (juce::File ("/proc/net/dev").loadFileAsString());
        interfaces.removeEmptyStrings();
        return interfaces.size() == 3 && interfaces[2].trim().startsWith ("lo:");
    }

    using Rights = std::array<__user_cap_data_struct, 2>;

    static bool capabilities (bool set, Rights& rights)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall (set ? SYS_capset : SYS_capget, &header, rights.data()) == 0;
    }

    Setting rangeStart { "/proc/sys/net/ipv4/ip_local_port_range" };
    Setting unprivilegedStart { "/proc/sys/net/ipv4/ip_unprivileged_port_start" };
    Rights savedRights {};
    bool active = false;
};
