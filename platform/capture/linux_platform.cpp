/*
 * Answers each platform question with a free function run against the real root, keeping no state.
 */
#include "platform/capture/linux_platform.h"

#include "platform/capture/discovery.h"
#include "platform/capture/permissions.h"

namespace capture {

namespace {

constexpr const char* systemRoot = "/";

}  // namespace

std::vector<Camera> LinuxPlatform::cameras() const { return discoverCameras(systemRoot, KernelVideoNodes()); }

// The capture:: qualifier is needed: unqualified, the name would find this member, not the free
// function.
bool LinuxPlatform::cameraAccess() const { return capture::cameraAccess(systemRoot, KernelVideoNodes()); }

bool LinuxPlatform::microphoneAccess() const { return capture::microphoneAccess(systemRoot); }

bool LinuxPlatform::accessibilityTrusted() const { return capture::accessibilityTrusted(systemRoot); }

}  // namespace capture
