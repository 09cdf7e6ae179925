// Asks an X11 window to close, as a window manager's close button does, by
// sending it WM_DELETE_WINDOW:
//   x11_close_window <window id>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Asks the server for the atom and waits for its answer. The zero is only_if_exists turned off, so
// a name not yet interned is created rather than refused; XCB_ATOM_NONE is returned when no reply
// arrives.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t a = reply->atom;
  std::free(reply);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x11_close_window <window id>\n");
    return 2;
  }
  char* end = nullptr;
  // Base 0 takes decimal and 0x-prefixed ids, so 16 and 0x10 name the same window; trailing
  // characters or a zero id end with status 2.
  const unsigned long id = std::strtoul(argv[1], &end, 0);
  if (!end || *end != '\0' || id == 0) {
    std::fprintf(stderr, "x11_close_window: bad window id %s\n", argv[1]);
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "x11_close_window: no display\n");
    return 1;
  }
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = xcb_window_t(id);
  event.type = atom(c, "WM_PROTOCOLS");
  event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the event goes to the client that created the window.
  xcb_send_event(c, 0, xcb_window_t(id), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  const int failed = xcb_flush(c) <= 0;
  xcb_disconnect(c);
  return failed;
}
