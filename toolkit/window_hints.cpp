// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/window_hints.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The Motif window-manager hints, as the managers read them: which of the two fields below
// the hints set, then the functions the manager may offer and the decorations it may draw.
enum : std::uint32_t { kHintsFunctions = 1U << 0, kHintsDecorations = 1U << 1 };
// Bit 0 of the functions is never set, so the manager takes the bits below as the functions it may
// offer.
enum : std::uint32_t {
  kFunctionResize = 1U << 1,
  kFunctionMove = 1U << 2,
  kFunctionMinimize = 1U << 3,
  kFunctionMaximize = 1U << 4,
  kFunctionClose = 1U << 5,
};
// Bit 0 of the decorations is likewise never set: only the decorations whose bits are set are
// drawn.
enum : std::uint32_t {
  kDecorBorder = 1U << 1,
  kDecorResizeHandles = 1U << 2,
  kDecorTitle = 1U << 3,
  kDecorMenu = 1U << 4,
  kDecorMinimize = 1U << 5,
  kDecorMaximize = 1U << 6,
};

constexpr std::uint32_t kIconicState = 3;  // ICCCM 4.1.3.1

// Null when the application is not a Qt GUI one on X11, such as under Wayland, or before the
// application exists; the calls below that reach the server then do nothing or return false or
// nullopt.
xcb_connection_t* Connection() {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // only_if_exists is 0, so the server makes the atom when it does not have it; the call waits for
  // the reply.
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  // XCB_ATOM_NONE on an error, and each caller gives up on it.
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The first 32-bit value of a window's CARDINAL property; `fallback` when it has none.
std::uint32_t CardinalProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t atom,
                               std::uint32_t fallback) {
  // Asks for one 32-bit unit of type CARDINAL; a property of another type comes back without a
  // value, and the length check then keeps `fallback`.
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
  std::uint32_t value = fallback;
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
  std::free(reply);
  return value;
}

const xcb_screen_t* RootScreen(xcb_connection_t* connection) {
  // The first screen the server lists; every root window used below is its root.
  return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}

// A client message to the window manager about `window` (EWMH's way of asking).
void SendToManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                   std::array<std::uint32_t, 5> data) {
  const xcb_screen_t* screen = RootScreen(connection);
  if (screen == nullptr || type == XCB_ATOM_NONE) return;
  // Zeroed first, so the fields and bytes not set below are zero.
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  for (std::size_t i = 0; i < data.size(); ++i) event.data.data32[i] = data[i];
  // Sent to the root window with propagation off and the substructure masks, the way EWMH asks
  // clients to address the manager.
  xcb_send_event(connection, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&event));
}

// Whether the running window manager lists the atom in _NET_SUPPORTED (read each time: the
// manager may change).
bool ManagerSupports(xcb_connection_t* connection, xcb_atom_t atom) {
  // Each atom is a static: interned once, on the first call, with the connection of that call.
  static const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
  const xcb_screen_t* screen = RootScreen(connection);
  if (screen == nullptr || supported == XCB_ATOM_NONE) return false;
  // Up to 4096 atoms.
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, screen->root, supported, XCB_ATOM_ATOM, 0, 4096);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
  if (reply == nullptr) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
  // A list of another format is treated as empty, so nothing is found.
  const int count = reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
  const bool found = std::find(atoms, atoms + count, atom) != atoms + count;
  std::free(reply);
  return found;
}

// The running window manager's name (_NET_WM_NAME of its _NET_SUPPORTING_WM_CHECK window);
// empty when none is found.
std::string ManagerName(xcb_connection_t* connection) {
  static const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
  static const xcb_atom_t name = Atom(connection, "_NET_WM_NAME");
  static const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
  const xcb_screen_t* screen = RootScreen(connection);
  if (screen == nullptr || check == XCB_ATOM_NONE || name == XCB_ATOM_NONE) return {};
  // One 32-bit unit: the id of the manager's check window.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1),
      nullptr);
  xcb_window_t manager = XCB_WINDOW_NONE;
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
    std::memcpy(&manager, xcb_get_property_value(reply), sizeof manager);
  std::free(reply);
  if (manager == XCB_WINDOW_NONE) return {};
  // 64 units are 256 bytes, so a longer name is cut to its first 256 bytes.
  reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, manager, name, utf8, 0, 64), nullptr);
  std::string result;
  // An 8-bit string without a terminator, so it is copied by its length.
  if (reply != nullptr && reply->format == 8)
    result.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                  static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  std::free(reply);
  return result;
}

// EWMH's value for a window on every desktop; also the fallback when a desktop property is
// missing.
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t kSourceUser = 2;  // EWMH's source indication of a pager or task bar

}  // namespace

std::array<std::uint32_t, 5> MotifHints(const TFrameHints& hints) {
  // Moving is always offered and a border always drawn; the rest follow the hints.
  std::uint32_t functions = kFunctionMove;
  if (hints.Resize) functions |= kFunctionResize;
  if (hints.Minimize) functions |= kFunctionMinimize;
  if (hints.Maximize) functions |= kFunctionMaximize;
  if (hints.Close) functions |= kFunctionClose;
  std::uint32_t decorations = kDecorBorder;
  if (hints.Title) decorations |= kDecorTitle;
  if (hints.ResizeHandles) decorations |= kDecorResizeHandles;
  if (hints.SystemMenu) decorations |= kDecorMenu;
  if (hints.MinimizeButton) decorations |= kDecorMinimize;
  if (hints.MaximizeButton) decorations |= kDecorMaximize;
  // Flags that both the functions and the decorations are given; input mode and status stay zero.
  return {kHintsFunctions | kHintsDecorations, functions, decorations, 0, 0};
}

bool OnX11() {
  return Connection() != nullptr;
}

void WriteFrameHints(QWindow* window, const TFrameHints& hints) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || window == nullptr) return;
  static const xcb_atom_t atom = Atom(connection, "_MOTIF_WM_HINTS");
  if (atom == XCB_ATOM_NONE) return;
  const std::array<std::uint32_t, 5> values = MotifHints(hints);
  // Written with the atom as its own type, in 32-bit format, replacing any earlier value.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                      atom, atom, 32, values.size(), values.data());
  // Flushed at once, since no reply is waited for that would send it.
  xcb_flush(connection);
}

bool RequestIconify(QWindow* window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || window == nullptr) return false;
  static const xcb_atom_t change = Atom(connection, "WM_CHANGE_STATE");
  if (change == XCB_ATOM_NONE || RootScreen(connection) == nullptr) return false;
  // ICCCM's WM_CHANGE_STATE with IconicState; true only says that the request was sent, not that
  // the window was iconified.
  SendToManager(connection, static_cast<xcb_window_t>(window->winId()), change,
                {kIconicState, 0, 0, 0, 0});
  xcb_flush(connection);
  return true;
}

void MoveToCurrentDesktop(QWindow* window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || window == nullptr) return;
  const xcb_screen_t* screen = RootScreen(connection);
  static const xcb_atom_t current = Atom(connection, "_NET_CURRENT_DESKTOP");
  static const xcb_atom_t desktop = Atom(connection, "_NET_WM_DESKTOP");
  if (screen == nullptr || current == XCB_ATOM_NONE || desktop == XCB_ATOM_NONE) return;
  const auto id = static_cast<xcb_window_t>(window->winId());
  // Both fall back to kAllDesktops when missing; then, as for a window on all desktops or already
  // on the current one, nothing is sent.
  const std::uint32_t now = CardinalProperty(connection, screen->root, current, kAllDesktops);
  const std::uint32_t on = CardinalProperty(connection, id, desktop, kAllDesktops);
  if (now == kAllDesktops || on == kAllDesktops || on == now) return;
  // Asks the manager to move the window to desktop `now`, as a pager or task bar would.
  SendToManager(connection, id, desktop, {now, kSourceUser, 0, 0, 0});
  xcb_flush(connection);
}

bool RequestActivationForUser(QWindow* window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || window == nullptr) return false;
  static const xcb_atom_t active = Atom(connection, "_NET_ACTIVE_WINDOW");
  // Only when the manager lists _NET_ACTIVE_WINDOW among what it supports; otherwise false, and
  // nothing is sent.
  if (active == XCB_ATOM_NONE || !ManagerSupports(connection, active)) return false;
  // The window is brought to the current desktop first, when it is on another one.
  MoveToCurrentDesktop(window);
  // XCB_CURRENT_TIME stands for no timestamp.
  SendToManager(connection, static_cast<xcb_window_t>(window->winId()), active,
                {kSourceUser, XCB_CURRENT_TIME, 0, 0, 0});
  xcb_flush(connection);
  return true;
}

std::optional<std::array<int, 4>> ManagerWorkArea() {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return std::nullopt;
  static const xcb_atom_t workArea = Atom(connection, "_NET_WORKAREA");
  static const xcb_atom_t current = Atom(connection, "_NET_CURRENT_DESKTOP");
  const xcb_screen_t* screen = RootScreen(connection);
  if (screen == nullptr || workArea == XCB_ATOM_NONE) return std::nullopt;
  // A missing current desktop reads as desktop 0.
  const std::uint32_t desktop = CardinalProperty(connection, screen->root, current, 0);
  // A desktop number out of range is refused, which keeps the offset below at most 1024 * 4.
  if (desktop == kAllDesktops || desktop > 1024) return std::nullopt;
  // The offset is in 32-bit units, four per desktop: desktop 2 reads values 8 to 11, its x, y,
  // width and height.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, screen->root, workArea, XCB_ATOM_CARDINAL, desktop * 4, 4),
      nullptr);
  std::optional<std::array<int, 4>> area;
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 16) {
    std::array<std::uint32_t, 4> values{};
    std::memcpy(values.data(), xcb_get_property_value(reply), sizeof values);
    // Width and height must be 1 to 65535; otherwise there is no work area.
    if (values[2] > 0 && values[3] > 0 && values[2] < 65536 && values[3] < 65536)
      area = std::array<int, 4>{static_cast<int>(values[0]), static_cast<int>(values[1]),
                                static_cast<int>(values[2]), static_cast<int>(values[3])};
  }
  std::free(reply);
  return area;
}

// Without an X11 connection, or when the name cannot be read and comes back empty, the answer is
// false.
bool ManagerIgnoresActivationRequests() {
  xcb_connection_t* connection = Connection();
  // weston's window manager for its X11 windows lists _NET_ACTIVE_WINDOW, but only sets it.
  return connection != nullptr && ManagerName(connection) == "Weston WM";
}
