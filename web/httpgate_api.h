#pragma once
// Export attribute of HttpGate.so. The library is built with hidden visibility and exports the web
// server core that plug-ins and the applet host use (request, response, cookie, handler, controller
// base, controller registry) and its CreateObject.
#define HTTPGATE_API __attribute__((visibility("default")))
