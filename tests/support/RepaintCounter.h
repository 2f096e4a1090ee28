#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Counts the repaints a component asks for, peer or not: the framework hands each one to the
    component's cached image, which this stands in for. */
struct RepaintCounter : juce::CachedComponentImage
{
    int* count;
    explicit RepaintCounter (int& counter) : count (&counter) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return ++*count, false; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++*count, false; }
    void releaseResources() override {}
};
