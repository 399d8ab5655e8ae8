/*
 * Gives a combo box that has an accessible name an accessibility object that reports this name,
 * with the current item as its value and description. Factory makes such an object when Qt asks
 * for the box's interface; its null answer leaves other widgets, and combo boxes without a name,
 * to Qt's own objects.
 */
#include "framework/qt/qt_accessible_combo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QComboBox>

namespace {

class NamedComboAccessible final : public QAccessibleWidget {
 public:
  explicit NamedComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    auto* box = static_cast<QComboBox*>(widget());
    switch (t) {
      case QAccessible::Name:
        return box->accessibleName();
      case QAccessible::Value:
      case QAccessible::Description:  // what assistive technology reads as the shown item
        return box->currentText();
      default:
        return QAccessibleWidget::text(t);
    }
  }

  // The drop-down list is the one child, as for any combo box.
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(static_cast<QComboBox*>(widget())->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() == static_cast<QComboBox*>(widget())->view() ? 0 : -1;
  }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (className == QLatin1String("QComboBox") && object && object->isWidgetType()) {
    auto* box = static_cast<QComboBox*>(object);
    // Decided when the interface is first asked for, as Qt then caches it: the name has to be set
    // before that, or the box keeps Qt's default object.
    if (!box->accessibleName().isEmpty()) return new NamedComboAccessible(box);
  }
  return nullptr;
}

}  // namespace

void InstallNamedComboAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
}
