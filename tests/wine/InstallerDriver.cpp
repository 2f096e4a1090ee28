// Drives the installer's or the uninstaller's window as a user would, for the tests under Wine:
// it reads what a page or a message box shows and clicks its controls by their text. Each step
// waits for what it needs (30 s at most) and prints what it saw as one JSON line.
//
//   lumo-installer-driver.exe STEP... | @STEPS-FILE
//     page            the next page the wizard settles on (a changed one, or any once a message
//                     box was seen): its header, texts, radio buttons and the wizard's buttons
//     page:TEXT       the same, for a page whose header, a control or a button shows TEXT (a
//                     page the wizard passes through on its own is not taken for it)
//     click:TEXT      clicks the control of the page, or the wizard's button, showing TEXT
//     box             the next message box: its text and buttons
//     box-click:TEXT  clicks the message box's button TEXT
//     gone            waits until the wizard has closed (an uninstaller runs on from a copy of
//                     itself, which the test cannot wait for)
//     exec:COMMAND    runs COMMAND, a command line given as it is (quotes inside arguments
//                     included), and waits for it to exit
//
// Texts are compared without their "&" accelerator marks. A steps file holds one step a line, in
// UTF-8: a command line carries only what the Linux locale Wine runs in can encode, maybe ASCII.
// Exits 1 when a step could not be done.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int headerTitleId = 1037, headerSubtitleId = 1038, messageTextId = 0xFFFF;
constexpr int nextId = 1, cancelId = 2, backId = 3;

std::string utf8 (const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte (CP_UTF8, 0, text.data(), (int) text.size(), nullptr, 0, nullptr, nullptr);
    std::string out ((size_t) size, '\0');
    WideCharToMultiByte (CP_UTF8, 0, text.data(), (int) text.size(), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide (const char* text)
{
    const int size = MultiByteToWideChar (CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out ((size_t) size, L'\0');
    MultiByteToWideChar (CP_UTF8, 0, text, -1, out.data(), size);
    out.resize ((size_t) size - 1);
    return out;
}

std::string json (const std::wstring& text)
{
    std::string out = "\"";
    for (const char c : utf8 (text))
    {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if ((unsigned char) c < 0x20)
            out += ' ';
        else
            out += c;
    }
    return out + "\"";
}

std::wstring textOf (HWND window)
{
    wchar_t buffer[4096] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW (window, WM_GETTEXT, 4096, (LPARAM) buffer, SMTO_ABORTIFHUNG, 5000, &ignored);
    return buffer;
}

std::wstring withoutAccelerators (std::wstring text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != L'&')
            out += text[i];
        else if (i + 1 < text.size() && text[i + 1] == L'&')
            out += text[++i];
    return out;
}

std::wstring classOf (HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW (window, name, 256);
    return name;
}

bool isRadio (HWND window)
{
    const auto style = GetWindowLongW (window, GWL_STYLE) & BS_TYPEMASK;
    return classOf (window) == L"Button" && (style == BS_RADIOBUTTON || style == BS_AUTORADIOBUTTON);
}

std::vector<HWND> children (HWND parent)
{
    std::vector<HWND> found;
    EnumChildWindows (
        parent,
        [] (HWND child, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*> (list)->push_back (child);
            return TRUE;
        },
        (LPARAM) &found);
    return found;
}

std::vector<HWND> visibleDialogs()
{
    std::vector<HWND> found;
    EnumWindows (
        [] (HWND window, LPARAM list) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId (window, &process);
            if (process != GetCurrentProcessId() && IsWindowVisible (window) && classOf (window) == L"#32770")
                reinterpret_cast<std::vector<HWND>*> (list)->push_back (window);
            return TRUE;
        },
        (LPARAM) &found);
    return found;
}

// The wizard has Back, Next and Cancel; a message box has its text control.
HWND findWizard()
{
    for (HWND window : visibleDialogs())
        if (GetDlgItem (window, backId) && GetDlgItem (window, nextId) && GetDlgItem (window, cancelId))
            return window;
    return nullptr;
}

HWND findMessageBox()
{
    for (HWND window : visibleDialogs())
        if (GetDlgItem (window, messageTextId) && ! GetDlgItem (window, backId))
            return window;
    return nullptr;
}

// The page is the wizard's visible child dialog; its controls are what the page shows.
HWND pageOf (HWND wizard)
{
    for (HWND child : children (wizard))
        if (GetParent (child) == wizard && IsWindowVisible (child) && classOf (child) == L"#32770")
            return child;
    return nullptr;
}

std::vector<HWND> visibleControls (HWND parent)
{
    std::vector<HWND> found;
    for (HWND child : children (parent))
        if (IsWindowVisible (child) && classOf (child) != L"#32770")
            found.push_back (child);
    return found;
}

struct Button
{
    HWND window;
    int id;
};

std::vector<Button> wizardButtons (HWND wizard)
{
    std::vector<Button> found;
    for (int id : { backId, nextId, cancelId })
        if (HWND button = GetDlgItem (wizard, id); button && IsWindowVisible (button))
            found.push_back ({ button, id });
    return found;
}

bool settled (HWND wizard)
{
    for (const auto& button : wizardButtons (wizard))
        if (IsWindowEnabled (button.window))
            return true;
    return false;
}

std::string describePage (HWND wizard)
{
    std::string out = "{\"title\":" + json (textOf (GetDlgItem (wizard, headerTitleId)));
    out += ",\"subtitle\":" + json (textOf (GetDlgItem (wizard, headerSubtitleId)));
    out += ",\"texts\":[";
    std::string radios;
    bool first = true;
    if (HWND page = pageOf (wizard))
        for (HWND control : visibleControls (page))
        {
            const auto text = withoutAccelerators (textOf (control));
            if (text.empty())
                continue;
            // A licence is thousands of characters; its opening is enough to know the page.
            out += (first ? "" : ",") + json (text.substr (0, 200));
            first = false;
            if (isRadio (control))
                radios += (radios.empty() ? "" : ",") + json (text) + ":"
                          + (SendMessageW (control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "true" : "false");
        }
    out += "],\"radios\":{" + radios + "},\"buttons\":{";
    first = true;
    for (const auto& button : wizardButtons (wizard))
    {
        out += (first ? "" : ",") + json (withoutAccelerators (textOf (button.window))) + ":"
               + (IsWindowEnabled (button.window) ? "true" : "false");
        first = false;
    }
    return out + "}}";
}

std::string describeBox (HWND box)
{
    std::string out = "{\"box\":" + json (textOf (GetDlgItem (box, messageTextId))) + ",\"buttons\":[";
    bool first = true;
    for (HWND control : visibleControls (box))
        if (classOf (control) == L"Button")
        {
            out += (first ? "" : ",") + json (withoutAccelerators (textOf (control)));
            first = false;
        }
    return out + "]}";
}

// A push button is pressed the way its dialog hears it; a radio button takes the click itself.
bool clickByText (HWND parent, const std::vector<HWND>& controls, const std::wstring& text)
{
    for (HWND control : controls)
    {
        if (withoutAccelerators (textOf (control)) != text || ! IsWindowEnabled (control))
            continue;
        if (isRadio (control))
            SendMessageW (control, BM_CLICK, 0, 0);
        else
            PostMessageW (GetParent (control) ? GetParent (control) : parent,
                          WM_COMMAND,
                          MAKEWPARAM (GetDlgCtrlID (control), BN_CLICKED),
                          (LPARAM) control);
        return true;
    }
    return false;
}

template <typename Condition>
bool waitFor (Condition condition)
{
    for (int waited = 0; waited < 30000; waited += 50)
    {
        if (condition())
            return true;
        Sleep (50);
    }
    return false;
}

// What was on the screen, for a step that failed: every other program's top-level window.
std::string topLevelWindows()
{
    std::vector<HWND> found;
    EnumWindows (
        [] (HWND window, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*> (list)->push_back (window);
            return TRUE;
        },
        (LPARAM) &found);
    std::string out = "[";
    for (HWND window : found)
    {
        DWORD process = 0;
        GetWindowThreadProcessId (window, &process);
        if (process == GetCurrentProcessId())
            continue;
        out += (out.size() > 1 ? "," : "") + json (classOf (window) + L" " + textOf (window))
               + (IsWindowVisible (window) ? "" : ",\"(hidden)\"");
    }
    return out + "]";
}

int fail (const std::string& step, const std::string& why)
{
    std::printf ("{\"step\":%s,\"error\":%s,\"windows\":%s}\n",
                 json (wide (step.c_str())).c_str(),
                 json (wide (why.c_str())).c_str(),
                 topLevelWindows().c_str());
    std::fflush (stdout);
    return 1;
}
} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW (GetCommandLineW(), &argc);
    std::vector<std::string> steps;
    for (int i = 1; i < argc; ++i)
    {
        if (argv[i][0] != L'@')
        {
            steps.push_back (utf8 (argv[i]));
            continue;
        }
        std::ifstream file (argv[i] + 1, std::ios::binary);
        if (! file)
            return fail (utf8 (argv[i]), "no such steps file");
        for (std::string line; std::getline (file, line);)
        {
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            if (! line.empty())
                steps.push_back (line);
        }
    }
    std::string lastPage;
    for (const auto& step : steps)
    {
        if (step == "page" || step.rfind ("page:", 0) == 0)
        {
            // A new page, settled: some button of the wizard enabled and the same thing seen twice.
            const std::string shown = step == "page" ? "" : json (wide (step.c_str() + 5));
            std::string seen;
            const bool found = waitFor ([&] {
                HWND wizard = findWizard();
                if (! wizard || ! settled (wizard))
                    return false;
                const auto now = describePage (wizard);
                const bool stable = now == seen && now != lastPage && now.find (shown) != std::string::npos;
                seen = now;
                return stable;
            });
            if (! found)
                return fail (step, "no new page; the last one seen: " + seen);
            lastPage = seen;
            std::printf ("%s\n", seen.c_str());
        }
        else if (step.rfind ("click:", 0) == 0)
        {
            const auto text = wide (step.c_str() + 6);
            const bool clicked = waitFor ([&] {
                HWND wizard = findWizard();
                if (! wizard)
                    return false;
                auto controls = pageOf (wizard) ? visibleControls (pageOf (wizard)) : std::vector<HWND>();
                for (const auto& button : wizardButtons (wizard))
                    controls.push_back (button.window);
                return clickByText (wizard, controls, text);
            });
            if (! clicked)
                return fail (step, "no such control enabled");
            std::printf ("{\"clicked\":%s}\n", json (text).c_str());
        }
        else if (step == "box")
        {
            HWND box = nullptr;
            if (! waitFor ([&] { return (box = findMessageBox()) != nullptr; }))
                return fail (step, "no message box");
            std::printf ("%s\n", describeBox (box).c_str());
            lastPage.clear(); // the page under the box counts as new once the box has gone
        }
        else if (step.rfind ("box-click:", 0) == 0)
        {
            const auto text = wide (step.c_str() + 10);
            HWND box = nullptr;
            const bool clicked = waitFor ([&] {
                box = findMessageBox();
                return box && clickByText (box, visibleControls (box), text);
            });
            if (! clicked)
                return fail (step, "no message box with that button");
            // That box is gone before the next step looks for a page or another box.
            waitFor ([&] { return ! IsWindow (box) || ! IsWindowVisible (box); });
            std::printf ("{\"clicked\":%s}\n", json (text).c_str());
        }
        else if (step == "gone")
        {
            if (! waitFor ([] { return findWizard() == nullptr; }))
                return fail (step, "the wizard is still open");
            std::printf ("{\"gone\":true}\n");
        }
        else if (step.rfind ("exec:", 0) == 0)
        {
            std::wstring command = wide (step.c_str() + 5);
            STARTUPINFOW startup { sizeof (startup) };
            PROCESS_INFORMATION process {};
            if (! CreateProcessW (nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
                return fail (step, "could not start it");
            WaitForSingleObject (process.hProcess, INFINITE);
            DWORD code = 0;
            GetExitCodeProcess (process.hProcess, &code);
            CloseHandle (process.hThread);
            CloseHandle (process.hProcess);
            std::printf ("{\"exited\":%lu}\n", (unsigned long) code);
        }
        else
        {
            return fail (step, "unknown step");
        }
        std::fflush (stdout);
    }
    return 0;
}
