#include "StreamArbiter.h"

#include <algorithm>

namespace lumo::server
{
    namespace
    {
        bool isWithin (juce::uint32 since, juce::uint32 now, int limitMs) noexcept
        {
            return since != 0 && (int) (now - since) < limitMs;
        }

        juce::uint32 nonZero (juce::uint32 time) noexcept
        {
            return time != 0 ? time : 1;
        }
    }

    StreamArbiter::Answer StreamArbiter::ask (PageId page, StreamClaim claim, bool mayBeHeld, const HolderSigns& holderSigns, juce::uint32 nowMs)
    {
        if (holderYieldsTo (claim, holderSigns) && ! aHeldPageComesFirst (claim, holderSigns))
            return { Verdict::take, 0, std::nullopt };

        noteOnAirWait (claim, nowMs);
        const auto refusal = [&]
        {
            if (claim == StreamClaim::onAir && holder.has_value() && holder->claim == StreamClaim::onAir)
                onAirRefusedAt = nonZero (nowMs);
            return Answer { Verdict::refuse, retryLaterMs, std::nullopt };
        };

        if (! mayBeHeld)
            return refusal();

        if ((int) held.size() < maxHeld)
        {
            held.push_back ({ page, claim, nowMs });
            return { Verdict::hold, 0, std::nullopt };
        }

        const auto weakest = held.begin() + (std::ptrdiff_t) weakestHeld();
        if (weakest->claim >= claim)
            return refusal();

        const auto displaced = weakest->page;
        held.erase (weakest);
        held.push_back ({ page, claim, nowMs });
        return { Verdict::hold, 0, displaced };
    }

    void StreamArbiter::opened (PageId page, StreamClaim claim)
    {
        holder = Holder { page, claim, claim };

        const auto anotherOnAirHeld = std::any_of (held.begin(), held.end(), [] (const Held& h)
            { return h.claim == StreamClaim::onAir; });
        if (claim == StreamClaim::onAir && ! anotherOnAirHeld)
            onAirRefusedAt = 0;
    }

    void StreamArbiter::holderLeft() noexcept
    {
        holder.reset();
    }

    void StreamArbiter::holderReports (PageReport::OnAir onAir) noexcept
    {
        if (! holder.has_value() || holder->claimAtOpen == StreamClaim::tab)
            return;

        if (onAir == PageReport::OnAir::yes)
            holder->claim = StreamClaim::onAir;
        else if (onAir == PageReport::OnAir::no)
            holder->claim = StreamClaim::obs;
    }

    void StreamArbiter::heldLeft (PageId page)
    {
        held.erase (std::remove_if (held.begin(), held.end(), [page] (const Held& h)
                        { return h.page == page; }),
            held.end());
    }

    std::optional<StreamArbiter::PageId> StreamArbiter::next (const HolderSigns& holderSigns)
    {
        if (held.empty())
            return std::nullopt;

        const auto best = held.begin() + (std::ptrdiff_t) strongestHeld();
        if (! holderYieldsTo (best->claim, holderSigns))
            return std::nullopt;

        const auto page = best->page;
        held.erase (best);
        return page;
    }

    std::vector<StreamArbiter::PageId> StreamArbiter::expired (juce::uint32 nowMs)
    {
        std::vector<PageId> pages;
        for (auto h = held.begin(); h != held.end();)
        {
            if ((int) (nowMs - h->since) < holdMs)
            {
                ++h;
                continue;
            }

            // Between the refusal and its next ask, a page on air still waits.
            if (h->claim == StreamClaim::onAir)
                onAirRefusedAt = nonZero (nowMs);
            pages.push_back (h->page);
            h = held.erase (h);
        }
        return pages;
    }

    std::optional<juce::uint32> StreamArbiter::nextExpiry() const noexcept
    {
        std::optional<juce::uint32> first;
        for (const auto& h : held)
        {
            const auto end = h.since + (juce::uint32) holdMs;
            if (! first.has_value() || (int) (end - *first) < 0)
                first = end;
        }
        return first;
    }

    juce::uint32 StreamArbiter::onAirWaitingSince (juce::uint32 nowMs) const noexcept
    {
        const auto onAirHeld = std::any_of (held.begin(), held.end(), [] (const Held& h)
            { return h.claim == StreamClaim::onAir; });
        const auto refusedLately = isWithin (onAirRefusedAt, nowMs, retryLaterMs + 1000);
        return onAirHeld || refusedLately ? onAirWaitStart : 0;
    }

    std::optional<StreamClaim> StreamArbiter::holderClaim() const noexcept
    {
        if (! holder.has_value())
            return std::nullopt;
        return holder->claim;
    }

    bool StreamArbiter::isHeld (PageId page) const noexcept
    {
        return std::any_of (held.begin(), held.end(), [page] (const Held& h)
            { return h.page == page; });
    }

    //==============================================================================
    bool StreamArbiter::holderYieldsTo (StreamClaim claim, const HolderSigns& signs) const noexcept
    {
        if (! holder.has_value() || signs.stalled || claim > holder->claim)
            return true;

        const auto patient = ! signs.reported || claim < holder->claim;
        return signs.quietMs >= (patient ? quietForWeakerMs : quietForEqualMs);
    }

    // A page asking as the stream comes free waits behind a held page that may take it, of a
    // claim as strong: who gets a freed stream does not depend on which the server heard first.
    bool StreamArbiter::aHeldPageComesFirst (StreamClaim claim, const HolderSigns& signs) const noexcept
    {
        if (held.empty())
            return false;

        const auto& best = held[strongestHeld()];
        return best.claim >= claim && holderYieldsTo (best.claim, signs);
    }

    // A page on air kept waiting by a holder on air: the start of an unbroken wait is kept.
    void StreamArbiter::noteOnAirWait (StreamClaim claim, juce::uint32 nowMs) noexcept
    {
        if (claim != StreamClaim::onAir || ! holder.has_value() || holder->claim != StreamClaim::onAir)
            return;

        if (onAirWaitingSince (nowMs) == 0)
            onAirWaitStart = nonZero (nowMs);
    }

    // The weakest held page, the newest of equals: the first to give up its place.
    size_t StreamArbiter::weakestHeld() const noexcept
    {
        return (size_t) std::distance (held.begin(), std::min_element (held.begin(), held.end(), [] (const Held& a, const Held& b)
            { return a.claim < b.claim || (a.claim == b.claim && (int) (a.since - b.since) > 0); }));
    }

    // The strongest held page, the earliest of equals: the first to take the stream.
    size_t StreamArbiter::strongestHeld() const noexcept
    {
        return (size_t) std::distance (held.begin(), std::min_element (held.begin(), held.end(), [] (const Held& a, const Held& b)
            { return a.claim > b.claim || (a.claim == b.claim && (int) (a.since - b.since) < 0); }));
    }

} // namespace lumo::server
