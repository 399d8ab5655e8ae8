// The program's windows as the Qt benchmarks find them among Qt's top-level widgets. Window thread.
#pragma once
#include <QApplication>
#include <QString>
#include <QTreeView>
#include <QWidget>

// The shown top-level window with this title; nullptr when there is none.
inline QWidget* ShownWindow(const QString& title) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == title) return top;
  return nullptr;
}

// The sequence list of the shown main window; nullptr before the window is shown.
inline QTreeView* MainWindowList() {
  QWidget* main = ShownWindow(QStringLiteral("Tapora v0.97"));
  return main == nullptr ? nullptr : main->findChild<QTreeView*>();
}
