// The shared library of the desktop holds the core's archives whole; this
// file only gives the library a source of its own.
namespace faultbox {
int DesktopRuntimeMarker() {
  return 1;
}
}  // namespace faultbox
