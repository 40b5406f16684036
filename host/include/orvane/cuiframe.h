// The frame manager of the host's toolbars: the size of their button images, which icon buttons of rollouts follow.
// The command-line host has no toolbars and reports 0 (callers then use their own default); a test or a GUI
// session may set a size.
#pragma once

class CUIFrameMgr {
public:
    // The side of a toolbar button image in pixels (0: none).
    int GetImageSize() const { return imageSize; }
    // Negative sizes are taken as 0.
    void SetImageSize(int size) { imageSize = size > 0 ? size : 0; }

private:
    int imageSize = 0;
};

// The host's frame manager (always there).
CUIFrameMgr* GetCUIFrameMgr();
