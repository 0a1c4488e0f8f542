// The realm cards and the realm the go button plays on.

#include <algorithm>

#include "orvo/window/core/launcher.h"

namespace orvo::window {
namespace {

// True when any row's listing carries this id. selected_realm checks it so that a saved or
// last-played realm that is no longer listed is passed over instead of being chosen.
bool listed(const std::vector<RealmRow>& rows, std::int32_t id) {
  return std::ranges::any_of(rows, [id](const RealmRow& row) { return row.listing.id == id; });
}

// Of the characters with a last play, the greatest (time, realm).
std::optional<std::int32_t> last_played_realm(const std::vector<launcher::RealmCharacter>& characters) {
  // The pair compares by time first, then by realm id. So (100, 3) beats (100, 2) and (90, 7), and
  // a tie in time goes to the higher realm id.
  std::optional<std::pair<std::int64_t, std::int32_t>> best;
  for (const auto& character : characters) {
    if (!character.last_played) continue;
    const std::pair key{*character.last_played, character.realm};
    if (!best || key > *best) best = key;
  }
  if (!best) return std::nullopt;
  return best->second;
}

// Choice order: the saved realm if it is still listed, else the latest-played realm if listed,
// else the first Online row, else the first row. With no rows, none is chosen and no card is
// marked.
std::optional<std::int32_t> selected_realm(const std::vector<RealmRow>& rows,
                                           const std::vector<launcher::RealmCharacter>& characters,
                                           std::optional<std::int32_t> saved) {
  if (rows.empty()) return std::nullopt;
  if (saved && listed(rows, *saved)) return saved;
  if (const auto played = last_played_realm(characters); played && listed(rows, *played)) return played;
  const auto online = std::ranges::find_if(
      rows, [](const RealmRow& row) { return row.listing.status == proto::ListingStatus::Online; });
  return online != rows.end() ? online->listing.id : rows.front().listing.id;
}

// Played ones first, later before earlier; the session's order among equals.
bool played_before(const launcher::RealmCharacter* a, const launcher::RealmCharacter* b) {
  // A played character sorts before an unplayed one. Two unplayed characters compare equal, as do
  // two with the same time, so the stable sort keeps them in the session's order.
  if (a->last_played.has_value() != b->last_played.has_value()) return a->last_played.has_value();
  return a->last_played && *a->last_played > *b->last_played;
}

}  // namespace

std::vector<RealmCard> realm_character_rows(const std::vector<RealmRow>& rows,
                                            const std::vector<launcher::RealmCharacter>& characters,
                                            std::optional<std::int32_t> selected) {
  std::vector<RealmCard> cards;
  cards.reserve(rows.size());
  for (const RealmRow& row : rows) {
    // Pointers into characters keep this sort from copying names or times. They live only while
    // the cards are built.
    std::vector<const launcher::RealmCharacter*> here;
    for (const auto& character : characters) {
      if (character.realm == row.listing.id) here.push_back(&character);
    }
    std::ranges::stable_sort(here, played_before);
    RealmCard card{.name = row.listing.name,
                   .characters = {},
                   .id = row.listing.id,
                   .status = row.listing.status,
                   .selected = selected == row.listing.id};
    card.characters.reserve(here.size());
    for (const auto* character : here) card.characters.push_back(character->name);
    cards.push_back(std::move(card));
  }
  return cards;
}

std::vector<RealmCard> pick_play_realm(const std::vector<RealmRow>& rows,
                                       const std::vector<launcher::RealmCharacter>& characters,
                                       std::optional<std::int32_t> saved) {
  // The chosen realm is given back only as the one card with selected set, not as a separate
  // value.
  return realm_character_rows(rows, characters, selected_realm(rows, characters, saved));
}

}  // namespace orvo::window
