// fontconfig keeps a few bytes of its parsed configuration for the life of the process, out of
// reach of any pointer, and so does D-Bus, which Qt's X11 platform opens; that is not ours to
// free, so the leak checker is told to pass over it.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
