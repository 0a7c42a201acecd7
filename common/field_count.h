// The number of fields of a plain record (an aggregate without base classes,
// arrays or nested aggregates), counted at compile time, so that a record
// that lists its own fields can check that the list is complete.
#ifndef COMMON_FIELD_COUNT_H
#define COMMON_FIELD_COUNT_H

#include <cstddef>
#include <type_traits>
#include <utility>

namespace field_count_detail {

// Converts to any field's type; only ever named in unevaluated braces.
struct any_field {
    template <class T>
    operator T() const;
};

template <class T, class... Fields>
auto braces(int) -> decltype(void(T{std::declval<Fields>()...}), std::true_type{});
template <class T, class... Fields>
std::false_type braces(...);

}  // namespace field_count_detail

// The most initialisers the record's braces take: one per field.
template <class T, class... Fields>
constexpr std::size_t field_count() {
    using field_count_detail::any_field;
    if constexpr (decltype(field_count_detail::braces<T, Fields..., any_field>(0))::value) {
        return field_count<T, Fields..., any_field>();
    } else {
        return sizeof...(Fields);
    }
}

#endif
