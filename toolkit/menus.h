// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar. Captions carry no access-key marker: each menu's items get access letters
// of their own, unique within that menu, given anew whenever an item is added.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ansi_text_literal.h"

class QAction;
class QMenuBar;
class QString;
class QWidget;
class TForm;

class TMenuItem {
 public:
  ~TMenuItem();
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;

  const std::string& Name() const;
  AnsiString Caption() const;
  bool Enabled() const;
  void SetEnabled(bool enabled);

  // Adds a child item, which makes this item a submenu.
  TMenuItem* Add(std::string name, const AnsiString& caption);
  const std::vector<TMenuItem*>& Items() const;

  // Runs OnClick directly; an exception leaves Click() to its caller.
  void Click();
  std::function<void()> OnClick;

  QAction* Action() const;  // what Qt shows, with its access marker ("&Program")

 private:
  friend class TMainMenu;
  struct Impl;
  explicit TMenuItem(std::unique_ptr<Impl> impl);
  // Appends a new item, shown in `container` (the menu bar or a menu), to `items`, and gives
  // `items` their access letters anew.
  static TMenuItem* AddTo(std::vector<TMenuItem*>& items, QWidget* container, std::string name,
                          const AnsiString& caption);
  std::unique_ptr<Impl> impl_;
};

class TMainMenu {
 public:
  TMainMenu(TForm* owner, std::string name);
  ~TMainMenu();
  TMainMenu(const TMainMenu&) = delete;
  TMainMenu& operator=(const TMainMenu&) = delete;

  const std::string& Name() const;
  TMenuItem* Add(std::string name, const AnsiString& caption);
  const std::vector<TMenuItem*>& Items() const;
  // Any item of the menu, at any depth, by name; nullptr when there is none.
  TMenuItem* Find(std::string_view name) const;
  QMenuBar* Widget() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
