// CNumberChoiceModel: the rule of the number choice (CSelectNumber)
// without toolkit code: five places for the caller's numbers, in its order;
// a place without a number reads "-" and cannot be chosen, numbers beyond
// the fifth are never offered, and OK can be pressed only once a number is
// chosen (with nothing chosen there is nothing to return).
//
//   CNumberChoiceModel choice({"+31 6 1", "+31 6 2"});
//   choice.Label(2);            // "-", not Choosable(2)
//   choice.OkEnabled(-1);       // false: nothing chosen yet
//   choice.Chosen(1);           // "+31 6 2"
#pragma once

#include <string>
#include <vector>

namespace Zorv::Views {

class CNumberChoiceModel {
 public:
  static constexpr int kPlaces = 5;
  static constexpr const char* kEmptyPlace = "-";

  explicit CNumberChoiceModel(std::vector<std::string> numbers = {}) : numbers_(std::move(numbers)) {}

  const std::vector<std::string>& Numbers() const { return numbers_; }
  std::string Label(int place) const { return Choosable(place) ? numbers_[place] : kEmptyPlace; }
  bool Choosable(int place) const {
    return place >= 0 && place < kPlaces && place < static_cast<int>(numbers_.size());
  }
  // `selected`: the checked place, -1 for none.
  bool OkEnabled(int selected) const { return Choosable(selected); }
  // The number at the checked place; empty when none is chosen.
  std::string Chosen(int selected) const { return Choosable(selected) ? numbers_[selected] : std::string(); }

 private:
  std::vector<std::string> numbers_;
};

}  // namespace Zorv::Views
