#include "Platform.h"

#include <windows.h>

#include <d2d1_1.h>
#include <d3d11.h>
#include <dcomp.h>
#include <dxgi1_2.h>
#include <utility>

#if defined(_MSC_VER)
#pragma comment(lib, "d2d1")
#pragma comment(lib, "d3d11")
#pragma comment(lib, "dcomp")
#pragma comment(lib, "dxgi")
#endif

namespace lumo::common::platform
{
    namespace
    {
        /** Another program (an antivirus, a backup or sync tool) may hold a file for a moment
            without sharing it: what meets that tries again for about this long. */
        constexpr juce::uint32 momentaryHoldMs = 1000;

        bool isMomentaryHold (DWORD error) noexcept
        {
            return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
        }

        bool isPast (juce::uint32 deadline) noexcept
        {
            return (int) (deadline - juce::Time::getMillisecondCounter()) <= 0;
        }

        /** Closes a handle when it goes out of scope. */
        struct Handle
        {
            HANDLE value;
            ~Handle()
            {
                if (value != INVALID_HANDLE_VALUE)
                    ::CloseHandle (value);
            }
        };

        HANDLE openForSharedReading (const juce::File& file, DWORD& error)
        {
            const auto deadline = juce::Time::getMillisecondCounter() + momentaryHoldMs;

            for (;;)
            {
                // Sharing delete too: a save by another instance may rename over the file meanwhile.
                const auto handle = ::CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                error = ::GetLastError();

                // A folder in the file's place also answers "access denied": no use waiting then.
                if (handle != INVALID_HANDLE_VALUE || error != ERROR_SHARING_VIOLATION || isPast (deadline))
                    return handle;

                ::Sleep (10);
            }
        }
    }

    juce::File userSettingsFolder()
    {
        // The roaming application-data folder, as the environment names it (a program that runs
        // LUMO can give it a folder of its own, as XDG_CONFIG_HOME does elsewhere), else as the
        // shell knows it (CSIDL_APPDATA).
        const auto named = juce::SystemStats::getEnvironmentVariable ("APPDATA", {});
        if (juce::File::isAbsolutePath (named) && juce::File (named).isDirectory())
            return juce::File (named);

        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

    namespace
    {
        /** Releases a COM object when it goes out of scope. */
        template<typename Interface>
        struct Com
        {
            Interface* object = nullptr;

            Com() = default;
            Com (const Com&) = delete;
            Com& operator= (Com&& other) noexcept
            {
                std::swap (object, other.object);
                return *this;
            }
            ~Com()
            {
                if (object != nullptr)
                    object->Release();
            }

            Interface** out() noexcept
            {
                *this = Com();
                return &object;
            }
            Interface* operator->() const noexcept { return object; }
            operator Interface*() const noexcept { return object; }
        };

        /** Windows' own adapter, which draws Direct3D on the processor: a virtual machine or a
            machine without a graphics driver has only it, and Direct2D over it costs more than
            the framework's software renderer. */
        bool isSoftwareAdapter (const DXGI_ADAPTER_DESC1& description) noexcept
        {
            constexpr UINT microsoft = 0x1414, basicRenderDriver = 0x8c;
            return (description.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0
                || (description.VendorId == microsoft && description.DeviceId == basicRenderDriver);
        }

        /** What the framework's Direct2D windows are made of, made once as it makes them: each
            step a driver, a virtual machine or Wine may lack. */
        juce::String whyDirect2DFails()
        {
            if (::GetSystemMetrics (SM_REMOTESESSION) != 0)
                return "remote session";

            Com<IDXGIFactory2> factory;
            if (FAILED (::CreateDXGIFactory1 (__uuidof(IDXGIFactory2), (void**) factory.out())))
                return "no DXGI 1.2";

            // The adapter of a display: the one the framework draws a window with.
            Com<IDXGIAdapter1> adapter;
            bool softwareOnly = false;
            for (UINT i = 0;; ++i)
            {
                Com<IDXGIAdapter1> candidate;
                if (factory->EnumAdapters1 (i, candidate.out()) != S_OK)
                    break;

                DXGI_ADAPTER_DESC1 description {};
                Com<IDXGIOutput> output;
                if (FAILED (candidate->GetDesc1 (&description)) || candidate->EnumOutputs (0, output.out()) != S_OK)
                    continue;

                if (isSoftwareAdapter (description))
                {
                    softwareOnly = true;
                    continue;
                }

                adapter = std::move (candidate);
                break;
            }
            if (adapter == nullptr)
                return softwareOnly ? "software graphics adapter only" : "no graphics adapter";

            Com<ID3D11Device> direct3D;
            if (FAILED (::D3D11CreateDevice (adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                    D3D11_SDK_VERSION, direct3D.out(), nullptr, nullptr)))
                return "no Direct3D 11 device";

            Com<IDXGIDevice> device;
            if (FAILED (direct3D->QueryInterface (__uuidof(IDXGIDevice), (void**) device.out())))
                return "no DXGI device";

            Com<ID2D1Factory1> direct2D;
            Com<ID2D1Device> direct2DDevice;
            if (FAILED (::D2D1CreateFactory (D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory1), nullptr, (void**) direct2D.out()))
                || FAILED (direct2D->CreateDevice (device, direct2DDevice.out())))
                return "no Direct2D device";

            Com<IDCompositionDevice> composition;
            if (FAILED (::DCompositionCreateDevice (device, __uuidof(IDCompositionDevice), (void**) composition.out())))
                return "DirectComposition unavailable";

            DXGI_SWAP_CHAIN_DESC1 chainDescription {};
            chainDescription.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
            chainDescription.Width = chainDescription.Height = 8;
            chainDescription.SampleDesc.Count = 1;
            chainDescription.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
            chainDescription.BufferCount = 2;
            chainDescription.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
            chainDescription.Scaling = DXGI_SCALING_STRETCH;
            chainDescription.AlphaMode = DXGI_ALPHA_MODE_PREMULTIPLIED;
            Com<IDXGISwapChain1> chain;
            if (FAILED (factory->CreateSwapChainForComposition (direct3D, &chainDescription, nullptr, chain.out())))
                return "no swap chain for composition";

            // A Wine that answers every step above still shows nothing drawn this way.
            if (auto* ntdll = ::GetModuleHandleW (L"ntdll.dll"); ntdll != nullptr && ::GetProcAddress (ntdll, "wine_get_version") != nullptr)
                return "Wine";

            return {};
        }
    }

    bool direct2DCanDraw (juce::String& whyNot)
    {
        static const auto found = whyDirect2DFails();
        whyNot = found;
        return found.isEmpty();
    }

    juce::String userLanguage()
    {
        const auto language = juce::SystemStats::getUserLanguage().toLowerCase();
        return language.isNotEmpty() ? language : "en";
    }

    juce::String displayLanguage()
    {
        const auto language = juce::SystemStats::getDisplayLanguage().toLowerCase();
        return language.isNotEmpty() ? language : "en";
    }

    SmallFileRead readSmallFile (const juce::File& file, std::size_t maximumSize, juce::MemoryBlock& bytes)
    {
        bytes.reset();

        DWORD error = 0;
        const Handle handle { openForSharedReading (file, error) };

        if (handle.value == INVALID_HANDLE_VALUE)
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? SmallFileRead::missing : SmallFileRead::unreadable;

        LARGE_INTEGER size {};
        if (::GetFileType (handle.value) != FILE_TYPE_DISK || ! ::GetFileSizeEx (handle.value, &size))
            return SmallFileRead::unreadable;

        if ((std::uint64_t) size.QuadPart > maximumSize)
            return SmallFileRead::tooLarge;

        juce::MemoryOutputStream contents (bytes, false);
        char chunk[8192];

        for (;;)
        {
            DWORD count = 0;

            if (! ::ReadFile (handle.value, chunk, (DWORD) sizeof (chunk), &count, nullptr))
                return SmallFileRead::unreadable;

            if (count == 0)
                return SmallFileRead::read;

            contents.write (chunk, (size_t) count);

            if (contents.getDataSize() > maximumSize) // it grew while being read
                return SmallFileRead::tooLarge;
        }
    }

    bool replaceFile (const juce::File& replacement, const juce::File& target)
    {
        // One rename that replaces the target: ReplaceFileW instead can fail half-way with the
        // target renamed away and nothing in its place.
        const auto deadline = juce::Time::getMillisecondCounter() + momentaryHoldMs;

        for (;;)
        {
            if (::MoveFileExW (replacement.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return true;

            if (! isMomentaryHold (::GetLastError()) || isPast (deadline))
                return false;

            ::Sleep (10);
        }
    }

    bool otherThreadsHaveEnded()
    {
        // Not in every SDK's headers, but in ntdll since Windows XP (and in Wine's).
        using ShutdownInProgress = BOOLEAN (WINAPI*)();
        static const auto inProgress = reinterpret_cast<ShutdownInProgress> (
            reinterpret_cast<void*> (::GetProcAddress (::GetModuleHandleW (L"ntdll.dll"), "RtlDllShutdownInProgress")));
        return inProgress != nullptr && inProgress() != FALSE;
    }
} // namespace lumo::common::platform
