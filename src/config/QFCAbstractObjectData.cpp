// Owner-chain questions and observer bookkeeping of the model objects.
#include "config/QFCAbstractObjectData.h"

#include <algorithm>

namespace faultbox {

// Owns a new copy of the name, so the destructor and SetName delete it.
QFCAbstractObjectData::QFCAbstractObjectData(std::string name, std::int32_t kind,
                                             QFCAbstractObjectData* owner)
    : name_(new const std::string(std::move(name))), owner_(owner), kind_(kind), ownsName_(true) {}

// Borrows `*name` without owning it: ownsName_ keeps its default false, so the destructor leaves
// the shared text alone.
QFCAbstractObjectData::QFCAbstractObjectData(const std::string* name, std::int32_t kind,
                                             QFCAbstractObjectData* owner)
    : name_(name), owner_(owner), kind_(kind) {}

QFCAbstractObjectData::~QFCAbstractObjectData() {
  if (ownsName_) delete name_;
}

// Turns a shared name into an owned one. The old name is deleted only if this object owned it.
void QFCAbstractObjectData::SetName(std::string name) {
  const std::string* own = new const std::string(std::move(name));
  if (ownsName_) delete name_;
  name_ = own;
  ownsName_ = true;
}

void QFCAbstractObjectData::Serialize(Archive&) {}

// Each question goes up the chain until some override answers. An object whose owner is null or
// itself returns false.
bool QFCAbstractObjectData::IsConnected() const {
  const QFCAbstractObjectData* up = Upward();
  return up != nullptr && up->IsConnected();
}

bool QFCAbstractObjectData::IsPatternActivated() const {
  const QFCAbstractObjectData* up = Upward();
  return up != nullptr && up->IsPatternActivated();
}

bool QFCAbstractObjectData::IsReadOnly() const {
  const QFCAbstractObjectData* up = Upward();
  return up != nullptr && up->IsReadOnly();
}

// Forwarded up the chain like the questions; with no owner above, nothing happens.
void QFCAbstractObjectData::SetModified() {
  if (QFCAbstractObjectData* up = Upward()) up->SetModified();
}

QFCAbstractObjectData* QFCAbstractObjectData::GetSystem() const {
  // Bounded walk: a chain that loops without reaching a system gives nullptr.
  const QFCAbstractObjectData* object = this;
  // The object itself is checked at depth 0, so an object of kind 1 returns itself. After 64 steps
  // the walk gives up.
  for (int depth = 0; object != nullptr && depth < 64; ++depth) {
    if (object->kind_ == kKindSystem) return const_cast<QFCAbstractObjectData*>(object);
    object = object->Upward();
  }
  return nullptr;
}

// Extras are created on first need, so an object that is never observed or given an attachment
// keeps only a null pointer.
QFCAbstractObjectData::Extras& QFCAbstractObjectData::GetExtras() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

const std::vector<QFCObjectObserver*>& QFCAbstractObjectData::GetObservers() const {
  // The static empty list lets callers loop over the observers without checking for extras.
  static const std::vector<QFCObjectObserver*> kNone;
  return extras_ ? extras_->observers : kNone;
}

void QFCAbstractObjectData::SetAttachment(std::unique_ptr<QFCObjectAttachment> attachment) {
  // Clearing the attachment of an object that has no extras creates none.
  if (!attachment && !extras_) return;
  GetExtras().attachment = std::move(attachment);
}

// A null observer is ignored and an observer is stored only once, so one RemoveObserver call takes
// it out completely.
void QFCAbstractObjectData::AddObserver(QFCObjectObserver* observer) {
  if (!observer) return;
  std::vector<QFCObjectObserver*>& observers = GetExtras().observers;
  if (std::find(observers.begin(), observers.end(), observer) == observers.end()) observers.push_back(observer);
}

void QFCAbstractObjectData::RemoveObserver(QFCObjectObserver* observer) {
  if (!extras_) return;
  std::vector<QFCObjectObserver*>& observers = extras_->observers;
  observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void QFCAbstractObjectData::NotifyObservers(int hint, void* extra) {
  if (!extras_ || extras_->observers.empty()) return;
  // The loop runs over a copy because OnUpdate may add or remove observers in the live vector.
  // Observers added during the loop are not told this time.
  const std::vector<QFCObjectObserver*> current = extras_->observers;
  for (QFCObjectObserver* observer : current) {
    // Skip observers that an earlier one removed.
    const std::vector<QFCObjectObserver*>& now = GetObservers();
    if (std::find(now.begin(), now.end(), observer) != now.end()) {
      observer->OnUpdate(this, hint, extra);
    }
  }
}

}  // namespace faultbox
