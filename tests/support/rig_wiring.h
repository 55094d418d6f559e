// What the rigs of both plug-ins share: when the host wires an instance's
// pins.
#pragma once

// Before OpOpen, as a host that loads a saved patch does (it binds the
// streams and writes the lists, then opens), or after it, as a host that
// adds a module and then patches it. A plug-in must serve both.
enum class Wiring { BeforeOpen, AfterOpen };
