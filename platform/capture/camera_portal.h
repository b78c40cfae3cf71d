#pragma once

#include <chrono>
#include <string>

#include <gio/gio.h>

// The desktop portal's camera, as a sandboxed process reaches it on the
// session bus. Calls block; one Portal is used by one thread at a time.
namespace capture::portal {

// What the portal's permission store holds for an app's camera.
enum class Stored { unset, yes, no, ask, unreadable };

enum class Answer { granted, refused, unanswered };

// The app id a Flatpak sandbox names in root/.flatpak-info, or "" outside one.
std::string sandboxAppId(const std::string& root);

class Portal {
public:
    // Connects to the session bus. Throws Failure when there is none.
    Portal();
    ~Portal();
    Portal(const Portal&) = delete;
    Portal& operator=(const Portal&) = delete;

    // The portal's own idea of whether a camera exists; false when the portal
    // does not answer.
    bool cameraPresent() const;
    // The stored answer for app id; unreadable when the store is out of
    // reach (a sandbox's bus proxy hides it) or does not answer.
    Stored storedCameraPermission(const std::string& appId) const;
    // Asks for the camera, showing the portal's dialog where it would; a
    // dialog unanswered after timeout is closed.
    Answer accessCamera(std::chrono::milliseconds timeout) const;
    // A PipeWire connection that sees the cameras only, owned by the caller;
    // -1 when the portal refuses it (no stored yes) or is missing.
    int openPipeWireRemote() const;

private:
    GDBusConnection* bus_ = nullptr;
};

}  // namespace capture::portal
