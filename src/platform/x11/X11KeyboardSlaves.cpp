/*
 * Finds the slave keyboards of the first master keyboard over XCB and selects raw key presses and
 * releases on each. refresh does the whole round: it queries the devices, replaces the remembered
 * set, with a flag for XTest devices, and then selects the events. The lookups answer from that
 * set without a request, so they are as old as the last refresh that got a device list.
 */
#include "platform/x11/X11KeyboardSlaves.h"

#include "platform/x11/X11Connection.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace tavrel::platform::x11 {
namespace {

bool hasProperty(xcb_connection_t* c, xcb_input_device_id_t device, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) return false;
    const XcbReply<xcb_input_xi_list_properties_reply_t> reply(
        xcb_input_xi_list_properties_reply(c, xcb_input_xi_list_properties(c, device), nullptr));
    // A failed request, as for a device that has just gone, counts as not having the property.
    if (!reply) return false;
    const xcb_atom_t* atoms = xcb_input_xi_list_properties_properties(reply.get());
    const int count = xcb_input_xi_list_properties_properties_length(reply.get());
    return std::find(atoms, atoms + count, property) != atoms + count;
}

// Slave keyboards of the first master keyboard, the core one.
std::vector<xcb_input_device_id_t> coreSlaves(xcb_connection_t* c, bool& answered) {
    std::vector<xcb_input_device_id_t> slaves;
    const XcbReply<xcb_input_xi_query_device_reply_t> reply(
        xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr));
    // An empty list alone could also mean that no keyboard is attached; this flag tells the two
    // apart.
    answered = reply != nullptr;
    if (!reply) return slaves;
    // Slaves are collected first and matched afterwards, so one that is listed before its master
    // is still found.
    std::vector<std::pair<xcb_input_device_id_t, xcb_input_device_id_t>> keyboards;
    std::optional<xcb_input_device_id_t> master;
    for (auto it = xcb_input_xi_query_device_infos_iterator(reply.get()); it.rem; xcb_input_xi_device_info_next(&it)) {
        if (it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD && !master) master = it.data->deviceid;
        if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD)
            keyboards.emplace_back(it.data->deviceid, it.data->attachment);
    }
    for (const auto& [device, attachment] : keyboards)
        if (master && attachment == *master) slaves.push_back(device);
    return slaves;
}

bool selectRawKeys(xcb_connection_t* c, const std::vector<xcb_input_device_id_t>& devices) {
    // The request wants each header followed directly by its mask words. A 4-byte header
    // announcing one word and the 4-byte word make one entry, and the vector lays entries end to
    // end: two keyboards take 16 bytes.
    struct Mask {
        xcb_input_event_mask_t header;
        std::uint32_t bits;
    };
    std::vector<Mask> masks;
    for (const auto device : devices)
        masks.push_back({{device, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE});
    // With no keyboards there is nothing to select, and front() below needs an element.
    if (masks.empty()) return true;
    const auto cookie = xcb_input_xi_select_events_checked(c, rootWindow(c), std::uint16_t(masks.size()), &masks.front().header);
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        // A device that went meanwhile; the hierarchy change that says so brings another refresh.
        std::free(error);
        return false;
    }
    return true;
}

}  // namespace

// The old set stays when the device query gets no answer. Past that point it is replaced even if
// the selection is then refused, so false does not mean that the set is unchanged.
bool KeyboardSlaves::refresh(xcb_connection_t* c) {
    bool answered = false;
    const auto devices = coreSlaves(c, answered);
    if (!answered) return false;
    // The server names its XTest devices' property at its start.
    const xcb_atom_t property = internAtoms(c, {"XTEST Device"})[0];
    slaves_.clear();
    for (const auto device : devices) slaves_.emplace(device, hasProperty(c, device, property));
    return selectRawKeys(c, devices);
}

// An unknown device also gives false; attached() tells it from a known keyboard that is not
// XTest's.
bool KeyboardSlaves::isXTest(xcb_input_device_id_t device) const {
    const auto it = slaves_.find(device);
    return it != slaves_.end() && it->second;
}

}  // namespace tavrel::platform::x11
