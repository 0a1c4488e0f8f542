#pragma once
// The window's `part` names, each spelled here once. A widget's `part` is
// the dynamic property the style sheet's element rules select by and the
// tests find widgets by (its objectName is its element id, element_ids.h).
// A builder and a rule that spelled a part each on their own would still
// compile after a rename on one side, and the element would lose its look
// without a word. An element whose part is its own element id takes both
// from the id (set_id_and_part).

#include <QString>
#include <QVariant>
#include <QWidget>

#include <string>
#include <string_view>

namespace orvo::window {

inline constexpr char part_property[] = "part";

namespace part {

// The element builders'.
inline constexpr char action[] = "action";
inline constexpr char dot[] = "dot";
inline constexpr char field[] = "field";
inline constexpr char field_label[] = "field-label";
inline constexpr char heading[] = "heading";
inline constexpr char hint[] = "hint";
inline constexpr char image[] = "image";
inline constexpr char link[] = "link";
inline constexpr char message_card[] = "message-card";
inline constexpr char message_text[] = "message-text";
inline constexpr char message_title[] = "message-title";
inline constexpr char panel[] = "panel";
inline constexpr char scroll[] = "scroll";
inline constexpr char scroll_content[] = "scroll-content";
inline constexpr char title_button[] = "title-button";
// The status row's tip and the patch notes.
inline constexpr char status_label[] = "status-label";
inline constexpr char tip_text[] = "tip-text";
inline constexpr char tip_title[] = "tip-title";
inline constexpr char patch_heading[] = "patch-heading";
inline constexpr char patch_line[] = "patch-line";
inline constexpr char patch_note[] = "patch-note";
// The frame and its shells.
inline constexpr char outline[] = "outline";
inline constexpr char page_host[] = "page-host";
inline constexpr char notice_layer[] = "notice-layer";
inline constexpr char title_bar[] = "title-bar";
inline constexpr char form_shell[] = "form-shell";
inline constexpr char form_scroll_bar[] = "form-scroll-bar";
inline constexpr char glow[] = "glow";
inline constexpr char signed_in_shell[] = "signed-in-shell";
inline constexpr char header[] = "header";
// The realm column.
inline constexpr char realm_card[] = "realm-card";
inline constexpr char realm_name[] = "realm-name";
inline constexpr char realm_status[] = "realm-status";
inline constexpr char realm_skeleton[] = "realm-skeleton";
inline constexpr char realm_list_section[] = "realm-list-section";
inline constexpr char section_line[] = "section-line";
inline constexpr char fade[] = "fade";
// The pages.
inline constexpr char footer[] = "footer";
inline constexpr char status_line[] = "status-line";
inline constexpr char progress_track[] = "progress-track";
inline constexpr char patch_notes_placeholder[] = "patch-notes-placeholder";
inline constexpr char realm_problem[] = "realm-problem";
inline constexpr char trust_box[] = "trust-box";

}  // namespace part

inline QString part_text(std::string_view part) {
  return QString::fromLatin1(part.data(), static_cast<qsizetype>(part.size()));
}

inline void set_part(QWidget* widget, std::string_view part) { widget->setProperty(part_property, part_text(part)); }

// For the elements whose part is their element id.
inline void set_id_and_part(QWidget* widget, std::string_view id) {
  widget->setObjectName(part_text(id));
  set_part(widget, id);
}

inline bool has_part(const QWidget* widget, std::string_view part) {
  return widget->property(part_property).toString() == part_text(part);
}

// `Type[part="name"]`: the selector of that part on widgets of that type.
inline std::string part_selector(std::string_view type, std::string_view part) {
  return std::string(type) + "[" + part_property + "=\"" + std::string(part) + "\"]";
}

}  // namespace orvo::window
