#pragma once
// The web view shows each engine frame through a QQuickWidget, which waits a few milliseconds after
// being told of a new frame before it draws, to gather later changes into the same drawing. The
// engine hands over whole frames and waits for each to be shown before it starts the next, so the
// wait only delays every frame: a typed letter reached the screen about twice as late as in Chromium.
class QWebEngineView;

namespace qm::app {

// From now on, each frame the engine hands to `view` is drawn at the next turn of the event loop,
// also in the widgets the view makes later (a new one comes with each new renderer).
void draw_web_frames_promptly(QWebEngineView* view);

}  // namespace qm::app
