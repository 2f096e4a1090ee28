#include "SettingsWriter.h"
#include "SharedSettingsFile.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lumo::settings
{
    namespace
    {
        using Clock = std::chrono::steady_clock;
        constexpr auto retryAfter = std::chrono::seconds (1);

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

            // A process may end with instances never destroyed (a host that exits without
            // unloading the plug-in, a fuzzer): its thread is stopped and joined here, where a
            // joinable std::thread would terminate the process.
            ~Writer()
            {
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    stopping = true;
                    wake.notify_all();
                }
                if (thread.joinable())
                    thread.join();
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

                    lock.unlock();
                    const auto saved = file->saveChangedKeys();
                    lock.lock();

                    busy = false;
                    if (! saved && ! stopping && find (*file) == queue.end())
                        queue.push_back ({ file, Clock::now() + retryAfter });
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
            if (! file->saveChangedKeys())
            {
                const std::lock_guard<std::mutex> queueLock (w.mutex);
                if (! w.stopping && w.find (*file) == w.queue.end())
                    w.queue.push_back ({ file, Clock::now() + retryAfter });
            }

        lock.lock();
        w.busy = false;
        w.wake.notify_all();
    }

    void SettingsWriter::waitUntilIdle()
    {
        auto& w = writer();
        std::unique_lock<std::mutex> lock (w.mutex);
        w.wake.wait (lock, [&w] { return (w.queue.empty() && ! w.busy) || ! w.thread.joinable(); });
    }

} // namespace lumo::settings
