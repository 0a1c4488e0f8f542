#pragma once
// The home page's realm column: the cards, the two message sections and the
// placeholders, inside a panel with a fade over the list's bottom.

#include <QFrame>
#include <QPixmap>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvo/window/core/state.h"
#include "orvo/window/frame/view_actions.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvo::window {

class Dot;
class ElidedLabel;
class WrapLabel;
class ImageBox;
class EmbeddedImage;
struct EmbeddedImages;

// QFrame "realm-card": dot, name, the status label when not online. A left
// press and release inside calls click_realm with the card's realm.
class RealmCardWidget : public QFrame {
 public:
  RealmCardWidget(ViewActions actions, QWidget* parent = nullptr);
  // `named`: the card carries the element id (the first card of its id).
  void set(const RealmCard& card, bool named);
  const RealmCard& card() const { return card_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ViewActions actions_;
  RealmCard card_;
  bool pressed_ = false;
  Dot* dot_;
  ElidedLabel* name_;
  QLabel* status_;
};
RealmCardWidget* realm_card(const RealmCard& card, ViewActions actions, QWidget* parent = nullptr);

// A placeholder shaped like a card, painted whole at 1 − 0.25 × index.
class RealmSkeleton : public QWidget {
 public:
  RealmSkeleton(std::shared_ptr<const EmbeddedImage> emblem, unsigned index, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void paint_whole(QPainter& painter) const;
  std::shared_ptr<const EmbeddedImage> emblem_;
  double opacity_;
  QPixmap cached_;
};
RealmSkeleton* realm_skeleton(const EmbeddedImages& images, unsigned index, QWidget* parent = nullptr);

// QFrame "realm-list-section": emblem, heading, centred lines, then what the
// caller adds.
class RealmListSection : public QFrame {
 public:
  RealmListSection(std::shared_ptr<const EmbeddedImage> emblem, QWidget* parent = nullptr);
  void set(const QString& heading, const std::vector<QString>& lines);
  QVBoxLayout* column() const { return column_; }

 private:
  WrapLabel* heading_;
  QVBoxLayout* column_;
  QVBoxLayout* lines_;
  std::vector<QString> shown_;
};
RealmListSection* realm_list_section(std::shared_ptr<const EmbeddedImage> emblem, const QString& heading,
                                     const std::vector<QString>& lines, QWidget* parent = nullptr);

class RealmColumn : public PagePiece {
 public:
  RealmColumn(const EmbeddedImages& images, ViewActions actions, QWidget* parent = nullptr);
  // What update_from shows when rows are listed; by default pick_play_realm
  // of the rows, the session's characters and the saved realm.
  using CardSource = std::function<std::vector<RealmCard>(const LauncherState&)>;
  void set_card_source(CardSource source) { card_source_ = std::move(source); }
  void update_from(const Launcher& launcher) override;
  // The cases, each keeping its widgets while it stays.
  void show_cards(const std::vector<RealmCard>& cards);
  void show_unreachable(const std::string& error);
  void show_empty();
  void show_skeletons();

  QScrollArea* list() const { return list_; }
  std::vector<RealmCardWidget*> cards() const { return cards_; }

 private:
  enum class Case { None, Cards, Unreachable, Empty, Skeletons };
  void enter(Case next);
  void clear_list();
  RealmListSection* section();
  const EmbeddedImages& images_;
  ViewActions actions_;
  CardSource card_source_;
  QScrollArea* list_;
  QVBoxLayout* column_;
  QWidget* fade_;
  Case case_ = Case::None;
  std::vector<RealmCardWidget*> cards_;
  std::vector<QWidget*> others_;
  RealmListSection* section_ = nullptr;
  QPushButton* retry_ = nullptr;
};

}  // namespace orvo::window
