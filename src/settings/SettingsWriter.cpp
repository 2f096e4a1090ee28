#include "SettingsWriter.h"
#include "SharedSettingsFile.h"
#include "../common/Platform.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace lumo::settings
{
    namespace
    {
        using Clock = std::chrono::steady_clock;
        constexpr auto retryAfter = std::chrono::seconds (1);
        // The settings lock's own time limit: all the saves left as a process ends share it.
        constexpr auto lastSavesTimeLimit = std::chrono::seconds (2);

        const char* reasonOf (SaveProblem problem)
        {
            switch (problem)
            {
                case SaveProblem::lockHeld: return "another program held the settings lock";
                case SaveProblem::notWritable: return "the folder is read-only or access was denied";
                case SaveProblem::diskFull: return "the disk is full";
                case SaveProblem::unreadable: return "the settings file cannot be read";
                case SaveProblem::none: break;
            }
            return "unknown";
        }

        /** Said where the user of a host that ends can see it: no window is left to say it. */
        void reportUnsaved (const SharedSettingsFile& file, SaveProblem problem)
        {
            std::fprintf (stderr, "LUMO: settings changed in this session were not saved as the process ended (%s): %s\n",
                reasonOf (problem), file.getSettingsFile().getFullPathName().toRawUTF8());
            std::fflush (stderr);
        }

        struct Request
        {
            SharedSettingsFile* file;
            Clock::time_point notBefore;
        };

        struct Writer
        {
            std::mutex mutex;
            std::condition_variable wake;
            std::vector<Request> queue;
            std::thread thread;
            int attached = 0;
            bool stopping = false;
            // A save under way, by the writer thread or by saveWaitingSavesOf: the files taken
            // out of the queue for it cannot finish detaching until it is over. A flag under
            // `mutex` rather than a second mutex, which would be taken in both orders.
            bool busy = false;
            // The file the writer thread is saving, if it is.
            SharedSettingsFile* saving = nullptr;
            // Files whose last save failed, until one succeeds or the file goes: the window says so.
            std::map<SharedSettingsFile*, SaveProblem> failing;

            // A process may end with instances never destroyed (a host that exits without
            // unloading the plug-in): the saves still queued are made here, at static
            // destruction, all within one lock time limit, and any that fails is said on
            // standard error. Where the other threads are already gone (a Windows DLL unloaded
            // as its process exits, under the loader lock) nothing waits for the writer's thread:
            // the saves are made on this one, the one that thread was making too (it most often
            // died waiting for another process to free the lock; had it the lock, this one waits
            // for it in vain until the time limit, and says so).
            ~Writer()
            {
                const auto deadline = Clock::now() + lastSavesTimeLimit;
                limitLockWaitsTo (deadline);

                std::unique_lock<std::mutex> lock (mutex, std::defer_lock);
                SharedSettingsFile* cutShort = nullptr;

                if (common::platform::otherThreadsHaveEnded())
                {
                    // A thread that is gone may have held the queue's mutex.
                    while (! lock.try_lock())
                    {
                        if (Clock::now() >= deadline)
                        {
                            std::fputs ("LUMO: the settings still queued could not be saved as the process ended\n", stderr);
                            return;
                        }
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                    }

                    if (busy)
                        cutShort = saving;
                    if (thread.joinable())
                        thread.detach();
                }
                else
                {
                    lock.lock();
                    stopping = true;
                    wake.notify_all();
                    lock.unlock();

                    // Its save under way ends within the lock's time limit, which began before this.
                    if (thread.joinable())
                        thread.join();

                    lock.lock();
                    wake.wait (lock, [this] { return ! busy; });
                }

                std::vector<Request> left;
                left.swap (queue);
                lock.unlock();
                if (cutShort != nullptr && std::none_of (left.begin(), left.end(), [cutShort] (const Request& r) { return r.file == cutShort; }))
                    left.push_back ({ cutShort, Clock::now() });

                for (const auto& request : left)
                    if (const auto problem = request.file->save(); problem != SaveProblem::none)
                        reportUnsaved (*request.file, problem);
            }

            void noteOutcome (SharedSettingsFile& file, SaveProblem problem)
            {
                if (problem == SaveProblem::none)
                    failing.erase (&file);
                else
                    failing[&file] = problem;
            }

            /** A save that failed is tried again a little later, even as the writer stops: the
                file's own end or the process's then makes it. */
            void queueAgain (SharedSettingsFile& file)
            {
                if (find (file) == queue.end())
                    queue.push_back ({ &file, Clock::now() + retryAfter });
            }

            std::vector<Request>::iterator find (SharedSettingsFile& file)
            {
                return std::find_if (queue.begin(), queue.end(), [&file] (const Request& r) { return r.file == &file; });
            }

            void run()
            {
                std::unique_lock<std::mutex> lock (mutex);

                while (! stopping)
                {
                    const auto due = std::min_element (queue.begin(), queue.end(), [] (const Request& a, const Request& b)
                        { return a.notBefore < b.notBefore; });

                    if (due == queue.end() || busy)
                    {
                        wake.wait (lock);
                        continue;
                    }

                    if (due->notBefore > Clock::now())
                    {
                        wake.wait_until (lock, due->notBefore);
                        continue;
                    }

                    auto* file = due->file;
                    queue.erase (due);
                    busy = true;
                    saving = file;

                    lock.unlock();
                    const auto problem = file->save();
                    lock.lock();

                    busy = false;
                    saving = nullptr;
                    noteOutcome (*file, problem);
                    if (problem != SaveProblem::none)
                        queueAgain (*file);
                    wake.notify_all();
                }
            }
        };

        Writer& writer()
        {
            static Writer instance; // its thread never outlives the last attached file
            return instance;
        }
    }

    void SettingsWriter::attach (SharedSettingsFile&)
    {
        auto& w = writer();
        const std::lock_guard<std::mutex> lock (w.mutex);
        ++w.attached;
    }

    void SettingsWriter::detach (SharedSettingsFile& file)
    {
        auto& w = writer();
        std::thread ending;
        {
            const std::lock_guard<std::mutex> lock (w.mutex);
            if (const auto queued = w.find (file); queued != w.queue.end())
                w.queue.erase (queued);
            w.failing.erase (&file);

            if (--w.attached == 0 && w.thread.joinable())
            {
                w.stopping = true;
                w.wake.notify_all();
                ending = std::move (w.thread);
            }
        }

        // A save of this file may be under way: once the writer is no longer busy it is over.
        if (ending.joinable())
            ending.join();
        std::unique_lock<std::mutex> lock (w.mutex);
        w.wake.wait (lock, [&w] { return ! w.busy; });

        // A save that failed meanwhile queued the file again.
        if (const auto queued = w.find (file); queued != w.queue.end())
            w.queue.erase (queued);
        w.failing.erase (&file);
        if (w.attached == 0)
            w.stopping = false;
    }

    void SettingsWriter::requestSave (SharedSettingsFile& file)
    {
        auto& w = writer();
        const std::lock_guard<std::mutex> lock (w.mutex);

        if (w.find (file) == w.queue.end())
            w.queue.push_back ({ &file, Clock::now() });
        else
            w.find (file)->notBefore = Clock::now();

        if (! w.thread.joinable())
            w.thread = std::thread ([&w] { w.run(); });

        w.wake.notify_all();
    }

    void SettingsWriter::saveWaitingSavesOf (const juce::File& settingsFile)
    {
        auto& w = writer();
        std::vector<SharedSettingsFile*> waiting;
        std::unique_lock<std::mutex> lock (w.mutex);

        // A save under way may be of this file: once the writer is no longer busy it is over.
        w.wake.wait (lock, [&w] { return ! w.busy; });

        // A save waiting to be tried again found the lock held by another process a moment ago:
        // trying it now would hold this instance up for the lock's whole time limit, once for
        // each instance a project makes. It stays for the writer; only saves due now are made.
        const auto now = Clock::now();
        for (auto request = w.queue.begin(); request != w.queue.end();)
        {
            if (request->file->getSettingsFile() == settingsFile && request->notBefore <= now)
            {
                waiting.push_back (request->file);
                request = w.queue.erase (request);
            }
            else
                ++request;
        }

        if (waiting.empty())
            return;

        // While busy, a file taken out of the queue cannot finish detaching, so none of these
        // is destroyed under us.
        w.busy = true;
        lock.unlock();

        for (auto* file : waiting)
        {
            const auto problem = file->save();
            const std::lock_guard<std::mutex> queueLock (w.mutex);
            w.noteOutcome (*file, problem);
            if (problem != SaveProblem::none)
                w.queueAgain (*file);
        }

        lock.lock();
        w.busy = false;
        w.wake.notify_all();
    }

    void SettingsWriter::waitUntilIdle()
    {
        auto& w = writer();
        std::unique_lock<std::mutex> lock (w.mutex);
        w.wake.wait (lock, [&w]
            {
                const auto onlyRetries = std::all_of (w.queue.begin(), w.queue.end(), [&w] (const Request& r) { return w.failing.count (r.file) > 0; });
                return (onlyRetries && ! w.busy) || ! w.thread.joinable();
            });
    }

    SaveProblem SettingsWriter::problemWith (const juce::File& settingsFile)
    {
        auto& w = writer();
        const std::lock_guard<std::mutex> lock (w.mutex);

        for (const auto& [file, problem] : w.failing)
            if (file->getSettingsFile() == settingsFile)
                return problem;

        return SaveProblem::none;
    }

} // namespace lumo::settings
