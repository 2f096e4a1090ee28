#pragma once

#include "HttpRequest.h"
#include "PageReport.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace lumo::server
{
    /** Who holds the stream among the pages that ask for it. Its answers follow from what the
        server has told it and nothing else: no socket, no clock of its own (the caller gives the
        time), so a table of event sequences tests it whole.

        One page plays, and a page that plays keeps the stream against any page asking with the
        same claim or a weaker one: two copies of a source, or a tab opened to check the address,
        must not take it from each other in turn. A stronger claim takes it at once: a source on
        air from one that is not, any OBS source from a browser tab. The holder's claim follows
        what its reports say of the air (a copy that leaves the air becomes an ordinary OBS page),
        so a transition, which puts the incoming source on air before the outgoing one leaves it,
        hands the stream over the moment the outgoing source says it has left. Among pages on air
        the one playing keeps it. A holder that has gone gives way to any page, and so does one
        that takes no audio: its socket refused audio for a second (the buffers between the
        server and it are full), or its reports show it took none for quietForEqualMs (they stopped,
        or say it played nothing while audio went to it), longer for a page of a weaker claim and
        before the stream's first report (quietForWeakerMs): an OBS starved for a second must not
        hand the stream from its source on air to a copy off air, which OBS does not hear either,
        and the first report waits for the page's audio graph. Held pages come first: a page that
        asks as the stream is freed waits behind a held page of an equal or stronger claim.

        A page that must wait and says it can be held keeps its request open (at most maxHeld of
        them, the strongest, so that the six connections a browser allows each address keep room
        for the stream, the reports and page loads) and takes the stream the moment it is free;
        after holdMs it is refused with "ask again now", so no request is held for ever. A page
        refused outright (no room to hold it, or a page that cannot be held) is told when to ask
        again. */
    class StreamArbiter
    {
    public:
        using PageId = juce::uint64;

        static constexpr int maxHeld = 2;
        static constexpr int holdMs = 10000;
        static constexpr int retryLaterMs = 3000;
        static constexpr int retryNowMs = 0;
        static constexpr int quietForEqualMs = 2500;
        static constexpr int quietForWeakerMs = 4000;

        /** What the server sees of the holder's taking audio. */
        struct HolderSigns
        {
            bool stalled = false; ///< its socket has refused audio for a second
            int quietMs = 0; ///< how long its reports have shown no audio taken; 0 when they cannot tell
            bool reported = false; ///< its stream has had a report
        };

        enum class Verdict
        {
            take, ///< the page gets the stream now
            hold, ///< its request stays open until the stream is free or holdMs has passed
            refuse ///< 409, with retryMs
        };

        struct Answer
        {
            Verdict verdict = Verdict::refuse;
            int retryMs = retryLaterMs;
            std::optional<PageId> displaced; ///< a held page that this one pushed out: refuse it with retryLaterMs
        };

        /** A page asks. */
        Answer ask (PageId page, StreamClaim claim, bool mayBeHeld, const HolderSigns& holderSigns, juce::uint32 nowMs);

        /** The stream was opened for this page (after `take`, or a held page taken by next()). */
        void opened (PageId page, StreamClaim claim);

        /** The holder's stream ended (closed, reset, replaced, a new format). */
        void holderLeft() noexcept;

        /** What the holder's latest report says of the air. A browser tab stays a tab. */
        void holderReports (PageReport::OnAir onAir) noexcept;

        /** A held page closed its request. */
        void heldLeft (PageId page);

        /** The held page that takes the stream now, if any: the strongest (the earliest of equals)
            once there is no holder, the holder gives way, or a held page's claim is stronger. It
            leaves the held pages; the caller opens its stream and calls opened(). */
        std::optional<PageId> next (const HolderSigns& holderSigns);

        /** Held pages whose hold has run out, to refuse with retryNowMs; they leave the held pages. */
        std::vector<PageId> expired (juce::uint32 nowMs);

        /** When the next hold runs out; nothing while none is held. */
        std::optional<juce::uint32> nextExpiry() const noexcept;

        /** Since when pages on air have been kept waiting by a holder on air (two sources on air at
            once, beyond a transition), without a break; 0 when none waits so now. A page on air
            refused counts as waiting until its next ask is due. */
        juce::uint32 onAirWaitingSince (juce::uint32 nowMs) const noexcept;

        bool hasHolder() const noexcept { return holder.has_value(); }
        bool hasHeld() const noexcept { return ! held.empty(); }
        std::optional<StreamClaim> holderClaim() const noexcept;
        bool isHeld (PageId page) const noexcept;

    private:
        struct Held
        {
            PageId page;
            StreamClaim claim;
            juce::uint32 since;
        };

        struct Holder
        {
            PageId page;
            StreamClaim claimAtOpen;
            StreamClaim claim;
        };

        bool holderYieldsTo (StreamClaim claim, const HolderSigns& signs) const noexcept;
        bool aHeldPageComesFirst (StreamClaim claim, const HolderSigns& signs) const noexcept;
        void noteOnAirWait (StreamClaim claim, juce::uint32 nowMs) noexcept;
        size_t weakestHeld() const noexcept;
        size_t strongestHeld() const noexcept;

        std::optional<Holder> holder;
        std::vector<Held> held;
        juce::uint32 onAirWaitStart = 0;
        juce::uint32 onAirRefusedAt = 0;
    };

} // namespace lumo::server
