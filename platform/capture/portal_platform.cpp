/*
 * Answers the platform's camera questions through the desktop portal. Each call reaches the portal
 * anew and, unless a stored answer settles the matter, judges access by whether a PipeWire
 * descriptor is handed out. cameras passes that descriptor on to list the nodes, while the
 * permission calls only open and close it. With no portal the camera list is empty and permission
 * is denied. Microphone and accessibility use the ordinary device checks.
 */
#include "platform/capture/portal_platform.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <unistd.h>

#include "platform/capture/camera_portal.h"
#include "platform/capture/permissions.h"
#include "platform/capture/pipewire_cameras.h"

namespace capture {

namespace {

constexpr const char* systemRoot = "/";
constexpr const char* portalVariable = "VANTRY_CAMERA_PORTAL";

// No session bus means no portal: nothing can be asked or reached.
std::optional<portal::Portal> reachPortal() {
    try {
        return std::optional<portal::Portal>(std::in_place);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool remoteOpens(const portal::Portal& portal) {
    const int fd = portal.openPipeWireRemote();
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

bool cameraThroughPortal(const std::string& root) {
    std::error_code ignored;
    // The error code keeps exists from throwing; a path that can't be checked counts as absent.
    if (std::filesystem::exists(std::filesystem::path(root) / ".flatpak-info", ignored)) return true;
    const char* asked = std::getenv(portalVariable);
    return asked && std::string(asked) == "1";
}

std::vector<Camera> PortalPlatform::cameras() const {
    std::optional<portal::Portal> portal = reachPortal();
    if (!portal) return {};
    const int fd = portal->openPipeWireRemote();
    if (fd < 0) {
        if (!portal->cameraPresent()) return {};
        // This entry names no node, so PipeWireSource sets no target when it opens it.
        return {Camera{"default", "Camera", CameraKind::external, {}, PipeWireInput{}}};
    }
    std::vector<Camera> cameras;
    try {
        // pipewireCameras takes the descriptor over, so it must not be closed here, even after a
        // failure.
        for (PipeWireCamera& node : pipewireCameras(fd))
            cameras.push_back({node.name, node.description, CameraKind::external, {}, PipeWireInput{node.name}});
    } catch (const std::exception&) {
        // A PipeWire that goes away shows no camera.
    }
    return cameras;
}

bool PortalPlatform::cameraAccess() const {
    std::optional<portal::Portal> portal = reachPortal();
    return portal && remoteOpens(*portal);
}

Permission PortalPlatform::cameraPermission() const {
    std::optional<portal::Portal> portal = reachPortal();
    if (!portal) return Permission::denied;
    // Outside a sandbox the portal files the answers under the empty app id.
    switch (portal->storedCameraPermission(portal::sandboxAppId(systemRoot))) {
    case portal::Stored::yes: return Permission::granted;
    case portal::Stored::no: return Permission::denied;
    case portal::Stored::ask:
    case portal::Stored::unset: return Permission::ask;
    case portal::Stored::unreadable: break;
    }
    // A refused descriptor yields ask, not denied, because it doesn't show whether the user was
    // ever asked.
    return remoteOpens(*portal) ? Permission::granted : Permission::ask;
}

bool PortalPlatform::requestCameraAccess() const {
    std::optional<portal::Portal> portal = reachPortal();
    // The order matters: the dialog comes first, and its yes counts only if the cameras then open.
    return portal && portal->accessCamera(timeout_) == portal::Answer::granted && remoteOpens(*portal);
}

bool PortalPlatform::microphoneAccess() const { return capture::microphoneAccess(systemRoot); }

bool PortalPlatform::accessibilityTrusted() const { return capture::accessibilityTrusted(systemRoot); }

}  // namespace capture
