// The window back end as a module loaded at run time: a console start never
// loads the window library and its dependencies.
#pragma once

namespace plat {

// The file name of the module, looked for in the executable's own folder.
inline constexpr const char* kWindowModuleName = "tarvenholm-gui.so";

// Registers the module as the factory of the "gui" user interface: it is
// loaded at the first use of that interface. When it cannot be loaded (or
// no display can be opened), the console serves instead, with a notice;
// so it does, with a line on standard error, where the system does not
// give the process the threads that the window's toolkit needs.
void InstallWindowModule();

}  // namespace plat
