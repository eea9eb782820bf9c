#pragma once
// sd-bus (libsystemd), opened when accessibility turns out to be wanted: linked at build time it
// would add six libraries to every start, for a bus that most runs never use. The header gives
// the types and the functions' signatures; calls go through the table, by the functions' names.

#include <systemd/sd-bus.h>

namespace platform::accessibility {

#define SIMPLEDEMO_SD_BUS_FUNCTIONS(X)                                                                         \
    X(sd_bus_new) X(sd_bus_set_address) X(sd_bus_set_bus_client) X(sd_bus_start) X(sd_bus_open_user)          \
    X(sd_bus_flush_close_unref) X(sd_bus_get_fd) X(sd_bus_get_events) X(sd_bus_get_timeout) X(sd_bus_process) \
    X(sd_bus_call_method_async) X(sd_bus_get_unique_name) X(sd_bus_add_fallback) X(sd_bus_match_signal_async) \
    X(sd_bus_message_new_method_return) X(sd_bus_message_new_signal) X(sd_bus_message_append)                  \
    X(sd_bus_message_append_basic) X(sd_bus_message_open_container) X(sd_bus_message_close_container)         \
    X(sd_bus_message_read) X(sd_bus_message_read_basic) X(sd_bus_message_enter_container)                     \
    X(sd_bus_message_exit_container) X(sd_bus_message_skip) X(sd_bus_message_peek_type)                       \
    X(sd_bus_message_unref) X(sd_bus_message_get_interface) X(sd_bus_message_get_member)                      \
    X(sd_bus_message_get_path) X(sd_bus_message_is_method_error) X(sd_bus_message_get_error)                  \
    X(sd_bus_message_get_type) X(sd_bus_send) X(sd_bus_reply_method_errorf) X(sd_bus_slot_unref)              \
    X(sd_bus_message_rewind) X(sd_bus_is_open)

struct TSdBus {
#define SIMPLEDEMO_SD_BUS_MEMBER(name) decltype(&::name) name = nullptr;
    SIMPLEDEMO_SD_BUS_FUNCTIONS(SIMPLEDEMO_SD_BUS_MEMBER)
#undef SIMPLEDEMO_SD_BUS_MEMBER
};

// The table, loaded on the first call; nullptr where the library or one of the functions is
// missing (said once on standard error).
const TSdBus* SdBus();

}  // namespace platform::accessibility
