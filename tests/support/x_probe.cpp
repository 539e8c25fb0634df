// SPDX-License-Identifier: GPL-3.0-or-later
// x_probe: what the windows of an X server look like, asked a line at a time. The shell tests
// start it once per X server as a coprocess (x_session.sh's x_probe_start) and ask it through
// x_ask, so that a wait polling the screen starts no process at all. Built with the tests,
// never installed.
//
// Each question on standard input gets one line on standard output: "=" and the answer, or
// "!" where there is none (no such window, no such property, a window gone meanwhile, no
// connection to the X server yet).
//
//   ping                   = ok, once the X server answers (each question tries to connect
//                          until it has)
//   search name|class RE   the visible windows (mapped, their ancestors too) whose name, or the
//                          class of their WM_CLASS, matches the extended regular expression
//                          RE, case-insensitively, in the order xdotool's search lists them:
//                          the root, then each window's children before their children
//   focus                  the window with the keyboard: the focus window, or its nearest
//                          ancestor with a WM_STATE (the window the manager manages), as
//                          xdotool's getwindowfocus says
//   prop WINDOW NAME       the property's values: atoms by name, text as it is (its NULs as
//                          spaces), other numbers (window ids among them) in decimal
//   viewable WINDOW        yes or no: mapped, and its ancestors too
//   geometry WINDOW        x y width height on the screen; x and y of the border's outer corner,
//                          as xwininfo's "Absolute upper-left"
//   frame WINDOW           its ancestor that is a child of the root: the manager's frame
//   idle MS                = once something has changed (an X event about the root, its
//                          children, or a window asked about) or after MS milliseconds
//
// WINDOW is "root" or an id, decimal or 0x hex; answers give ids in decimal. It speaks XCB,
// where a request's X error (BadWindow, for a window gone since the last question) comes back
// as its answer instead of ending the program, and where the requests for every window of a
// level of the tree go out together: a search costs a round trip per level of the tree, not
// per window. Ends at the end of its input, or when the X server goes.
#include <poll.h>
#include <regex.h>
#include <xcb/xcb.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The reply of a request, or null where the request failed (its error, which the call of
// reply put in *error, is dropped: a window that is gone has no answer).
template <class T>
Reply<T> Take(T* reply, xcb_generic_error_t** error) {
  std::free(*error);
  *error = nullptr;
  return Reply<T>(reply);
}

xcb_connection_t* connection = nullptr;
xcb_window_t root = XCB_NONE;
std::unordered_map<std::string, xcb_atom_t> atoms;
std::unordered_map<xcb_atom_t, std::string> atom_names;
// The windows whose changes wake "idle": those asked about.
std::unordered_set<xcb_window_t> watched;

constexpr uint32_t kWatchMask =
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;

bool Connected() {
  if (connection != nullptr) return true;
  int screen_number = 0;
  xcb_connection_t* attempt = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(attempt) != 0) {
    xcb_disconnect(attempt);
    return false;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(attempt));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(attempt);
    return false;
  }
  connection = attempt;
  root = screens.data->root;
  // The root's children come and go (frames, or top-level windows where no manager runs), and
  // the manager's answers are properties of the root.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  return true;
}

void Watch(xcb_window_t window) {
  if (window == root || window == XCB_NONE || !watched.insert(window).second) return;
  // Unchecked: a window gone already answers with an error event, dropped as events are.
  xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &kWatchMask);
}

xcb_atom_t Atom(const std::string& name) {
  const auto known = atoms.find(name);
  if (known != atoms.end()) return known->second;
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
  xcb_generic_error_t* error = nullptr;
  const auto reply = Take(xcb_intern_atom_reply(connection, cookie, &error), &error);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  atoms.emplace(name, atom);
  return atom;
}

// The names of atoms, asked for together.
void LearnNames(const std::vector<xcb_atom_t>& wanted) {
  std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
  for (const xcb_atom_t atom : wanted) {
    if (atom_names.count(atom) == 0) asked.emplace_back(atom, xcb_get_atom_name(connection, atom));
  }
  for (const auto& [atom, cookie] : asked) {
    xcb_generic_error_t* error = nullptr;
    const auto reply = Take(xcb_get_atom_name_reply(connection, cookie, &error), &error);
    atom_names[atom] =
        reply ? std::string(xcb_get_atom_name_name(reply.get()),
                            static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())))
              : std::to_string(atom);
  }
}

xcb_get_property_cookie_t AskProperty(xcb_window_t window, xcb_atom_t property) {
  // Up to 64 KiB of values: every property the tests read is far shorter.
  return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384);
}

// A property's reply, or null where the window or the property is not there.
Reply<xcb_get_property_reply_t> PropertyReply(xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  auto reply = Take(xcb_get_property_reply(connection, cookie, &error), &error);
  if (reply && reply->type == XCB_ATOM_NONE) reply.reset();
  return reply;
}

std::string Text(const xcb_get_property_reply_t& reply) {
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(&reply));
  std::string text(bytes, static_cast<size_t>(xcb_get_property_value_length(&reply)));
  for (char& c : text) {
    if (c == '\0' || c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A window's name as xdotool's search matches it: WM_NAME in the locale's encoding (UTF-8, as the
// tests run), a window without one named "" (and _NET_WM_NAME alone is no name there). WM_NAME
// is ISO 8859-1 text (type STRING) or UTF-8; of any other encoding (COMPOUND_TEXT), the same
// name in UTF-8 is taken from _NET_WM_NAME where the window has it.
std::string Name(const xcb_get_property_reply_t& wm_name,
                 const xcb_get_property_reply_t* net_wm_name) {
  if (wm_name.type == XCB_ATOM_STRING) {
    std::string text;
    for (const char c : Text(wm_name)) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        text += c;
      } else {
        text += static_cast<char>(0xc0 | (byte >> 6));
        text += static_cast<char>(0x80 | (byte & 0x3f));
      }
    }
    return text;
  }
  if (wm_name.type != Atom("UTF8_STRING") && net_wm_name != nullptr) return Text(*net_wm_name);
  return Text(wm_name);
}

std::string Values(const xcb_get_property_reply_t& reply) {
  const int length = xcb_get_property_value_length(&reply);
  const void* value = xcb_get_property_value(&reply);
  std::string out;
  const auto add = [&out](const std::string& word) {
    if (!out.empty()) out += ' ';
    out += word;
  };
  if (reply.format == 8) return Text(reply);
  if (reply.format == 16) {
    const auto* numbers = static_cast<const uint16_t*>(value);
    for (int i = 0; i < length / 2; ++i) add(std::to_string(numbers[i]));
    return out;
  }
  const auto* numbers = static_cast<const uint32_t*>(value);
  const int count = length / 4;
  if (reply.type == XCB_ATOM_ATOM) {
    const std::vector<xcb_atom_t> list(numbers, numbers + count);
    LearnNames(list);
    for (const xcb_atom_t atom : list) add(atom_names[atom]);
  } else if (reply.type == XCB_ATOM_INTEGER) {
    for (int i = 0; i < count; ++i) add(std::to_string(static_cast<int32_t>(numbers[i])));
  } else {
    for (int i = 0; i < count; ++i) add(std::to_string(numbers[i]));
  }
  return out;
}

bool ParseWindow(const std::string& word, xcb_window_t& window) {
  if (word == "root") {
    window = root;
    return true;
  }
  char* end = nullptr;
  const unsigned long number = std::strtoul(word.c_str(), &end, 0);
  if (word.empty() || *end != '\0' || number == 0 || number > UINT32_MAX) return false;
  window = static_cast<xcb_window_t>(number);
  return true;
}

std::string Id(xcb_window_t window) {
  return std::to_string(window);
}

// --- The questions --------------------------------------------------------------------------
// Each returns the answer after "=", or false for "!".

struct Node {
  xcb_window_t window = XCB_NONE;
  bool viewable = false;
  std::string text;  // the name, or the class
  std::vector<xcb_window_t> children;
};

void Visit(std::unordered_map<xcb_window_t, Node>& tree, xcb_window_t window,
           std::vector<xcb_window_t>& order) {
  const std::vector<xcb_window_t> children = tree[window].children;
  order.insert(order.end(), children.begin(), children.end());
  for (const xcb_window_t child : children) Visit(tree, child, order);
}

bool Search(const std::string& kind, const std::string& pattern, std::string& answer) {
  const bool by_class = kind == "class";
  if (!by_class && kind != "name") return false;
  regex_t expression;
  if (regcomp(&expression, pattern.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0) {
    return false;
  }
  // The whole tree, a level at a time: every request of a level sent before the first reply.
  std::unordered_map<xcb_window_t, Node> tree;
  std::vector<xcb_window_t> level{root};
  const xcb_atom_t net_wm_name = Atom("_NET_WM_NAME");
  while (!level.empty()) {
    struct Asked {
      xcb_query_tree_cookie_t children;
      xcb_get_window_attributes_cookie_t attributes;
      xcb_get_property_cookie_t first;
      xcb_get_property_cookie_t second;
    };
    std::vector<Asked> asked;
    asked.reserve(level.size());
    for (const xcb_window_t window : level) {
      asked.push_back(
          {xcb_query_tree(connection, window), xcb_get_window_attributes(connection, window),
           AskProperty(window, by_class ? xcb_atom_t{XCB_ATOM_WM_CLASS} : net_wm_name),
           by_class ? xcb_get_property_cookie_t{} : AskProperty(window, XCB_ATOM_WM_NAME)});
    }
    std::vector<xcb_window_t> next;
    for (size_t i = 0; i < level.size(); ++i) {
      Node& node = tree[level[i]];
      node.window = level[i];
      xcb_generic_error_t* error = nullptr;
      const auto children =
          Take(xcb_query_tree_reply(connection, asked[i].children, &error), &error);
      if (children) {
        const xcb_window_t* ids = xcb_query_tree_children(children.get());
        node.children.assign(ids, ids + xcb_query_tree_children_length(children.get()));
        next.insert(next.end(), node.children.begin(), node.children.end());
      }
      const auto attributes =
          Take(xcb_get_window_attributes_reply(connection, asked[i].attributes, &error), &error);
      node.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      const auto first = PropertyReply(asked[i].first);
      const auto second = by_class ? nullptr : PropertyReply(asked[i].second);
      if (by_class) {
        // WM_CLASS: the instance, a NUL, the class, a NUL.
        if (first) {
          const auto* bytes = static_cast<const char*>(xcb_get_property_value(first.get()));
          const std::string both(bytes,
                                 static_cast<size_t>(xcb_get_property_value_length(first.get())));
          const size_t nul = both.find('\0');
          if (nul != std::string::npos) {
            node.text = both.substr(nul + 1, both.find('\0', nul + 1) - nul - 1);
          }
        }
      } else if (second) {
        node.text = Name(*second, first.get());
      }
    }
    level = std::move(next);
  }
  // xdotool's order: the root, then a window's children, then each child's own, and so on.
  std::vector<xcb_window_t> order{root};
  Visit(tree, root, order);
  std::vector<xcb_window_t> found;
  for (const xcb_window_t window : order) {
    const Node& node = tree[window];
    if (node.viewable && regexec(&expression, node.text.c_str(), 0, nullptr, 0) == 0) {
      found.push_back(window);
    }
  }
  regfree(&expression);
  for (const xcb_window_t window : found) {
    Watch(window);
    if (!answer.empty()) answer += ' ';
    answer += Id(window);
  }
  return true;
}

bool Focus(std::string& answer) {
  xcb_generic_error_t* error = nullptr;
  const auto focus =
      Take(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), &error), &error);
  if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) {
    return false;
  }
  Watch(focus->focus);
  const xcb_atom_t wm_state = Atom("WM_STATE");
  for (xcb_window_t window = focus->focus; window != XCB_NONE;) {
    const xcb_get_property_cookie_t state =
        xcb_get_property(connection, 0, window, wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
    const xcb_query_tree_cookie_t up = xcb_query_tree(connection, window);
    const bool managed = static_cast<bool>(PropertyReply(state));
    const auto tree = Take(xcb_query_tree_reply(connection, up, &error), &error);
    if (managed) {
      Watch(window);
      answer = Id(window);
      return true;
    }
    window = tree ? tree->parent : XCB_NONE;
  }
  answer = Id(focus->focus);
  return true;
}

bool Property(xcb_window_t window, const std::string& name, std::string& answer) {
  Watch(window);
  const auto reply = PropertyReply(AskProperty(window, Atom(name)));
  if (!reply) return false;
  answer = Values(*reply);
  return true;
}

bool Viewable(xcb_window_t window, std::string& answer) {
  Watch(window);
  xcb_generic_error_t* error = nullptr;
  const auto attributes =
      Take(xcb_get_window_attributes_reply(connection,
                                           xcb_get_window_attributes(connection, window), &error),
           &error);
  if (!attributes) return false;
  answer = attributes->map_state == XCB_MAP_STATE_VIEWABLE ? "yes" : "no";
  return true;
}

bool Geometry(xcb_window_t window, std::string& answer) {
  Watch(window);
  const xcb_get_geometry_cookie_t size = xcb_get_geometry(connection, window);
  const xcb_translate_coordinates_cookie_t place =
      xcb_translate_coordinates(connection, window, root, 0, 0);
  xcb_generic_error_t* error = nullptr;
  const auto geometry = Take(xcb_get_geometry_reply(connection, size, &error), &error);
  const auto origin = Take(xcb_translate_coordinates_reply(connection, place, &error), &error);
  if (!geometry || !origin) return false;
  answer = std::to_string(origin->dst_x - geometry->border_width) + ' ' +
           std::to_string(origin->dst_y - geometry->border_width) + ' ' +
           std::to_string(geometry->width) + ' ' + std::to_string(geometry->height);
  return true;
}

bool Frame(xcb_window_t window, std::string& answer) {
  Watch(window);
  while (window != root) {
    xcb_generic_error_t* error = nullptr;
    const auto tree =
        Take(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), &error), &error);
    if (!tree) return false;
    if (tree->parent == root || tree->parent == XCB_NONE) break;
    window = tree->parent;
  }
  answer = Id(window);
  return true;
}

// Takes every event there is; true if there was one. Events are only a sign that something
// changed: their content is not needed, but for a window destroyed, no longer watched. (X
// errors of unchecked requests come here too, as events of type 0, and are dropped.)
bool TakeEvents() {
  bool any = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
    any = true;
    if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
      watched.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
    }
    std::free(event);
  }
  return any;
}

int MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
}

// Until something changes, or MS milliseconds. A burst of changes (a manager sets several
// properties at once) is taken as one: the answer comes no sooner than 5 ms after the question.
void Idle(int ms) {
  const auto start = std::chrono::steady_clock::now();
  const int least = ms < 5 ? ms : 5;
  if (connection == nullptr) {
    poll(nullptr, 0, ms);
    return;
  }
  xcb_flush(connection);
  pollfd server{xcb_get_file_descriptor(connection), POLLIN, 0};
  bool changed = TakeEvents();
  while (!changed) {
    const int left = ms - MillisecondsSince(start);
    if (left <= 0 || poll(&server, 1, left) <= 0) break;
    changed = TakeEvents();
    if (xcb_connection_has_error(connection) != 0) break;
  }
  const int rest = least - MillisecondsSince(start);
  if (rest > 0) poll(nullptr, 0, rest);
  TakeEvents();
}

std::string Answer(const std::string& line) {
  std::string answer;
  const size_t space = line.find(' ');
  const std::string command = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (command == "idle") {
    Idle(std::atoi(rest.c_str()));
    return "=";
  }
  if (!Connected()) return "!";
  bool ok = false;
  if (command == "ping") {
    answer = "ok";
    ok = true;
  } else if (command == "search") {
    const size_t gap = rest.find(' ');
    ok = Search(rest.substr(0, gap), gap == std::string::npos ? "" : rest.substr(gap + 1), answer);
  } else if (command == "focus") {
    ok = Focus(answer);
  } else {
    const size_t gap = rest.find(' ');
    const std::string argument = gap == std::string::npos ? "" : rest.substr(gap + 1);
    xcb_window_t window = XCB_NONE;
    if (ParseWindow(rest.substr(0, gap), window)) {
      if (command == "prop") {
        ok = !argument.empty() && Property(window, argument, answer);
      } else if (command == "viewable") {
        ok = Viewable(window, answer);
      } else if (command == "geometry") {
        ok = Geometry(window, answer);
      } else if (command == "frame") {
        ok = Frame(window, answer);
      }
    }
  }
  if (xcb_connection_has_error(connection) != 0) {
    // The X server has gone: this question and every later one are answered "!".
    xcb_disconnect(connection);
    connection = nullptr;
    watched.clear();
    return "!";
  }
  return ok ? (answer.empty() ? "=" : "= " + answer) : "!";
}

}  // namespace

int main() {
  // The patterns' encoding and character classes, as the test's own commands have them.
  std::setlocale(LC_CTYPE, "");
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string answer = Answer(line) + '\n';
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fflush(stdout);
  }
  if (connection != nullptr) {
    // The errors of unchecked requests (a watched window gone) come as events: each taken and
    // freed, after a round trip that has them all in, before the connection goes.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    TakeEvents();
    xcb_disconnect(connection);
  }
  return 0;
}
