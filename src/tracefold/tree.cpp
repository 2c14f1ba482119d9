#include "tracefold/model.hpp"

namespace trazzo::tracefold {

namespace {
constexpr u64 kCallRecord = 24;
constexpr u64 kTraceRecord = 12;
constexpr std::int32_t kCallsPerSharedList = 256;
}  // namespace

// ---- calls -----------------------------------------------------------------------------

CallNode* CallNode::child_at(std::int64_t index) const {
  if (index < 0 || static_cast<u64>(index) >= children_.size()) return nullptr;
  auto it = children_.begin();
  std::advance(it, index);
  return it->second;
}

CallNode* CallNode::child_by_id(u32 id) const {
  auto it = children_.find(id);
  return it == children_.end() ? nullptr : it->second;
}

VariableList* CallNode::variables() {
  if (!variables_) {
    StdVariableList* shared = stack_.shared_list(var_section_);
    if (!shared) return nullptr;
    variables_ = std::make_unique<PrefixVariableList>(*shared, unique_);
  }
  return variables_.get();
}

CallStack::~CallStack() {
  // Nodes first: their prefix views refer to the shared lists.
  calls_.clear();
  shared_lists_.clear();
}

void CallStack::load(u64 first) {
  if (!file_.valid_link(first)) return;
  write_offset_ = file_
                      .walk_records(first, kCallRecord, &sections_,
                                    [&](u64 section, u64 offset) {
                                      const u32 kind = file_.get<u32>(section, offset);
                                      if (kind == 0) return false;
                                      const u32 unique = file_.get<u32>(section, offset + 8);
                                      if (!calls_.count(unique)) {
                                        calls_[unique] = std::make_unique<CallNode>(
                                            *this, kind, file_.get<u32>(section, offset + 4),
                                            unique, file_.get<u32>(section, offset + 12),
                                            file_.get<u64>(section, offset + 16));
                                      }
                                      return true;
                                    })
                      .offset;
  for (auto& [unique, node] : calls_) {
    if (node->parent_unique_ != 0 && !node->parent_) {
      auto parent = calls_.find(node->parent_unique_);
      if (parent != calls_.end()) {
        // A damaged file could make a call its own ancestor; such a link is left out so
        // that every walk of the tree ends.
        bool cycle = false;
        for (CallNode* up = parent->second.get(); up; up = up->parent_) {
          if (up == node.get()) {
            cycle = true;
            break;
          }
        }
        if (!cycle && parent->second->children_.emplace(node->id_, node.get()).second)
          node->parent_ = parent->second.get();
      }
    }
    if (node->kind_ == CallNode::TraceCall) trace_calls_[node->id_] = node.get();
    if (node->kind_ == CallNode::Root) root_ = node.get();
    if (unique >= counter_) counter_ = unique == UINT32_MAX ? unique : unique + 1;
  }
  if (!root_) root_ = add_call(nullptr, 0, CallNode::Root);
}

CallNode* CallStack::add_call(CallNode* parent, u32 id, u32 kind) {
  if (file_.read_only() || sections_.empty()) return nullptr;
  if (parent && parent->children_.count(id)) return nullptr;
  if (counter_ == UINT32_MAX || calls_.count(counter_ + 1)) return nullptr;
  const u64 s = file_.section_size();
  if (write_offset_ + kCallRecord > s) {
    const u64 next = file_.allocate_section();
    if (!next) return nullptr;
    file_.put<u64>(sections_.back(), 0, next);
    sections_.push_back(next);
    write_offset_ = 8;
  }
  if (shared_section_ == 0 || shared_count_ > kCallsPerSharedList) {
    const u64 next = file_.allocate_section();
    if (!next) return nullptr;
    shared_section_ = next;
    shared_count_ = 0;
  }
  const u32 unique = ++counter_;
  const u32 parent_unique = parent ? parent->unique_ : 0;
  const u64 section = sections_.back(), offset = write_offset_;
  file_.put<u32>(section, offset, kind);
  file_.put<u32>(section, offset + 4, id);
  file_.put<u32>(section, offset + 8, unique);
  file_.put<u32>(section, offset + 12, parent_unique);
  file_.put<u64>(section, offset + 16, shared_section_);
  ++shared_count_;
  write_offset_ += kCallRecord;
  auto node = std::make_unique<CallNode>(*this, kind, id, unique, parent_unique, shared_section_);
  CallNode* made = node.get();
  calls_[unique] = std::move(node);
  if (parent) {
    made->parent_ = parent;
    parent->children_[id] = made;
  }
  if (kind == CallNode::TraceCall) trace_calls_[id] = made;
  file_.mark_changed();
  return made;
}

CallNode* CallStack::trace_call(u32 id) const {
  auto it = trace_calls_.find(id);
  return it == trace_calls_.end() ? nullptr : it->second;
}

StdVariableList* CallStack::shared_list(u64 section) {
  auto it = shared_lists_.find(section);
  if (it != shared_lists_.end()) return it->second.get();
  auto list = std::make_unique<StdVariableList>(file_, section, file_);
  return shared_lists_.emplace(section, std::move(list)).first->second.get();
}

// ---- runs ------------------------------------------------------------------------------

RunSet::~RunSet() { unload(); }

void RunSet::unload() {
  variables_.reset();
  by_id_.clear();
  traces_.clear();
  strings_.reset();
  sections_.clear();
  loaded_ = false;
}

u32 RunSet::id() const { return file_.get<u32>(section_, offset_); }

StringTable* RunSet::string_table() {
  if (!strings_) {
    strings_ = std::make_unique<StringTable>(file_, file_.get<u64>(section_, offset_ + 20));
    strings_->load();
  }
  return strings_.get();
}

VariableList* RunSet::variables() {
  if (!variables_)
    variables_ =
        std::make_unique<StdVariableList>(file_, file_.get<u64>(section_, offset_ + 4), *this);
  return variables_.get();
}

bool RunSet::load_traces() {
  if (loaded_) return true;
  const u64 first = file_.get<u64>(section_, offset_ + 12);
  if (!file_.valid_link(first)) return false;
  write_offset_ = file_
                      .walk_records(first, kTraceRecord, &sections_,
                                    [&](u64 section, u64 offset) {
                                      if (file_.all_zero(section, offset, kTraceRecord))
                                        return false;
                                      auto trace =
                                          std::make_unique<TraceIndex>(*this, section, offset);
                                      by_id_[trace->id()] = trace.get();
                                      traces_.push_back(std::move(trace));
                                      return true;
                                    })
                      .offset;
  loaded_ = true;
  return true;
}

std::size_t RunSet::trace_count() { return load_traces() ? traces_.size() : 0; }

TraceIndex* RunSet::trace_at(std::int64_t index) {
  if (!load_traces() || index < 0 || static_cast<u64>(index) >= traces_.size()) return nullptr;
  return traces_[static_cast<std::size_t>(index)].get();
}

TraceIndex* RunSet::trace_by_id(u32 id) {
  if (!load_traces()) return nullptr;
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

TraceIndex* RunSet::add_trace(CallNode& call, u32 type, u32 domain_id) {
  if (file_.read_only() || !load_traces() || by_id_.count(call.unique())) return nullptr;
  const u64 s = file_.section_size();
  if (write_offset_ + kTraceRecord > s) {
    const u64 next = file_.allocate_section();
    if (!next) return nullptr;
    file_.put<u64>(sections_.back(), 0, next);
    sections_.push_back(next);
    write_offset_ = 8;
  }
  const u64 header = file_.allocate_section();
  if (!header) return nullptr;
  u64 heap = 0;
  if (is_string_type(type) && !(heap = file_.allocate_section())) return nullptr;
  const u64 section = sections_.back(), offset = write_offset_;
  file_.put<u32>(section, offset, call.unique());
  file_.put<u64>(section, offset + 4, header);
  file_.put<u64>(header, 16, heap);
  file_.put<u32>(header, 24, type);
  file_.put<u32>(header, 28, domain_id);
  file_.put<u32>(header, 32, call.id());
  file_.put<u64>(header, 36, 0);
  write_offset_ += kTraceRecord;
  auto trace = std::make_unique<TraceIndex>(*this, section, offset);
  TraceIndex* made = trace.get();
  by_id_[call.unique()] = made;
  traces_.push_back(std::move(trace));
  file_.mark_changed();
  return made;
}

}  // namespace trazzo::tracefold
