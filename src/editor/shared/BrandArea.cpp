/*
 * Fires a click callback when a press is also released inside the area, so dragging off before
 * letting go cancels it.
 */
#include "BrandArea.h"

namespace lumo::editor::shared
{
    BrandArea::BrandArea()
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    void BrandArea::mouseUp (const juce::MouseEvent& event)
    {
        if (onClick != nullptr && releasedInside (*this, event))
            onClick();
    }

    bool releasedInside (juce::Component& component, const juce::MouseEvent& event)
    {
        const auto position = event.getEventRelativeTo (&component).position;
        // The right and bottom edges are exclusive: at width 100, 99.5 counts and 100 does not.
        return position.x >= 0.0f && position.y >= 0.0f && position.x < (float) component.getWidth()
            && position.y < (float) component.getHeight();
    }

} // namespace lumo::editor::shared
