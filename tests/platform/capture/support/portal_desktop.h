#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/capture/support/child.h"

namespace capture_testing {

// What a test desktop runs besides its bus, PipeWire and the portal.
struct DesktopParts {
    std::optional<std::string> camera = "RGBx";  // the test camera's pixel format; none: no camera
    bool sessionManager = true;                   // WirePlumber
    std::string dialog = "grant";                 // how the Access dialog ends: grant, deny, cancel, silent
};

// A private desktop session for the camera portal, started in order and each
// part awaited: a session bus, the permission store, PipeWire, WirePlumber,
// the test camera, the test Access dialog and xdg-desktop-portal, with every runtime and data
// folder in a fresh temporary folder. Sandboxed programs run under bwrap with
// a /.flatpak-info naming appId, reaching the bus only through xdg-dbus-proxy
// with a Flatpak app's default filters. Everything ends with the desktop.
class PortalDesktop {
public:
    static constexpr const char* appId = "org.vantry.Test";

    // Throws std::runtime_error when a part does not come up.
    explicit PortalDesktop(const DesktopParts& parts = {});
    ~PortalDesktop();
    PortalDesktop(const PortalDesktop&) = delete;
    PortalDesktop& operator=(const PortalDesktop&) = delete;

    const std::string& folder() const { return folder_; }
    // Files a camera answer ("yes", "no" or "ask") for the app (the empty id
    // is every unsandboxed program) in the portal's permission store, as a
    // user's earlier choice would.
    void storePermission(const std::string& answer, const std::string& app = appId);
    // The app's stored camera answer, or "" when none is stored.
    std::string storedPermission();
    // The Access dialog's next line ("dialog <app id>", "closed"), if one comes
    // within timeout.
    std::optional<std::string> dialogLine(std::chrono::milliseconds timeout);
    // Runs program inside the app's sandbox; its working folder is folder().
    std::unique_ptr<Child> sandboxed(const std::string& program, const std::vector<std::string>& arguments);
    // Runs program outside any sandbox, straight on the desktop's bus, with
    // VANTRY_CAMERA_PORTAL=1.
    std::unique_ptr<Child> unsandboxed(const std::string& program, const std::vector<std::string>& arguments);

private:
    std::vector<std::string> environment() const;
    std::vector<std::string> sandboxArguments() const;

    std::string folder_;
    std::string busAddress_;
    std::unique_ptr<Child> bus_, permissionStore_, pipewire_, sessionManager_, camera_, dialog_, portal_, proxy_;
};

}  // namespace capture_testing
