#include "orvo/window/view/root_view.h"

#include <QApplication>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include "orvo/window/view/colour.h"

namespace orvo::window {

QWidget* make_root_view(QWidget& window, QApplication&, std::optional<config::ValidConfig>,
                        std::optional<launcher::KickReason>, JobSetup) {
  auto* root = new QWidget(&window);
  root->setObjectName(QStringLiteral("launcher"));
  QPalette palette = root->palette();
  palette.setColor(QPalette::Window, colour(colours::kInk));
  root->setPalette(palette);
  root->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(root);
  return root;
}

}  // namespace orvo::window
