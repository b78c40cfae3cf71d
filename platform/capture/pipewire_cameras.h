#pragma once

#include <string>
#include <vector>

// The camera nodes a PipeWire connection can see.
namespace capture {

struct PipeWireCamera {
    std::string name;         // the node's name, stable while the device stays
    std::string description;  // the name shown to users
};

// The video source nodes in the camera role on the connection fd (taken
// over and closed), in the order PipeWire announces them. Throws Failure
// when the connection fails.
std::vector<PipeWireCamera> pipewireCameras(int fd);

// Prepares libpipewire once per process and keeps its log off stderr.
void preparePipeWire();

}  // namespace capture
