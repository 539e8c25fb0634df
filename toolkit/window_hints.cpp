// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/window_hints.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The Motif window-manager hints, as the managers read them: which of the two fields below
// the hints set, then the functions the manager may offer and the decorations it may draw.
enum : std::uint32_t { kHintsFunctions = 1U << 0, kHintsDecorations = 1U << 1 };
enum : std::uint32_t {
  kFunctionResize = 1U << 1,
  kFunctionMove = 1U << 2,
  kFunctionMinimize = 1U << 3,
  kFunctionMaximize = 1U << 4,
  kFunctionClose = 1U << 5,
};
enum : std::uint32_t {
  kDecorBorder = 1U << 1,
  kDecorResizeHandles = 1U << 2,
  kDecorTitle = 1U << 3,
  kDecorMenu = 1U << 4,
  kDecorMinimize = 1U << 5,
  kDecorMaximize = 1U << 6,
};

constexpr std::uint32_t kIconicState = 3;  // ICCCM 4.1.3.1

xcb_connection_t* Connection() {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

std::array<std::uint32_t, 5> MotifHints(const TFrameHints& hints) {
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
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                      atom, atom, 32, values.size(), values.data());
  xcb_flush(connection);
}

bool RequestIconify(QWindow* window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || window == nullptr) return false;
  static const xcb_atom_t change = Atom(connection, "WM_CHANGE_STATE");
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (change == XCB_ATOM_NONE || screen == nullptr) return false;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window->winId());
  event.type = change;
  event.data.data32[0] = kIconicState;
  xcb_send_event(connection, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
  return true;
}
