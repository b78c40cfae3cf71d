#pragma once

#include <string>

#include "platform/capture/video_nodes.h"

// Access checks for an unsandboxed process: Linux keeps no permission store
// and shows no prompt, so each answer is whether the device opens now. Paths
// are taken under root ("/" on a real system).
namespace capture {

// Granted when a capture node opens or no node exists; denied when nodes
// exist and none that opens captures video.
bool cameraAccess(const std::string& root, const VideoNodes& nodes);

// Granted when a sound server answers or an ALSA capture device opens.
bool microphoneAccess(const std::string& root);

// Whether a sound server answers now; never starts one.
bool soundServerAnswers();

// Trusted in a local X11 session, whose input any client may observe, or when
// an input event device is readable.
bool accessibilityTrusted(const std::string& root);

}  // namespace capture
