"""Reads a program's accessible tree over AT-SPI as a screen reader does: child by child,
asking the program each time for children, names and states (libatspi caches only roles and
interfaces), so a tree that changes while it is read is read as it stands at each call.

Import only after the process's DBUS_SESSION_BUS_ADDRESS (and AT_SPI_BUS_ADDRESS) name the bus
to read: libatspi connects on first use.
"""

import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# Roles of the things a user acts on; any element with an action or the focusable state counts
# as well, whatever its role.
INTERACTIVE_ROLES = {
    Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.CHECK_BOX, Atspi.Role.RADIO_BUTTON,
    Atspi.Role.COMBO_BOX, Atspi.Role.TEXT, Atspi.Role.ENTRY, Atspi.Role.PASSWORD_TEXT,
    Atspi.Role.LIST_ITEM, Atspi.Role.SPIN_BUTTON, Atspi.Role.SLIDER, Atspi.Role.MENU_ITEM,
}

Atspi.set_timeout(5000, 10000)


def find_application(pid, timeout):
    """The application of that process on the desktop, once it has registered."""
    desktop = Atspi.get_desktop(0)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for i in range(desktop.get_child_count()):
            try:
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_process_id() == pid:
                    # An element's role and interfaces never change; its children, name and
                    # states are asked for afresh each time.
                    app.set_cache_mask(Atspi.Cache.ROLE | Atspi.Cache.INTERFACES)
                    return app
            except GLib.Error:
                continue
        time.sleep(0.1)
    return None


class Element:
    """What the walk read of one element."""

    def __init__(self, node, path):
        self.node = node
        self.path = path
        self.role = node.get_role()
        self.role_name = Atspi.role_get_name(self.role)
        self.name = node.get_name() or ""
        states = node.get_state_set()
        self.focusable = states.contains(Atspi.StateType.FOCUSABLE)
        self.showing = states.contains(Atspi.StateType.SHOWING)
        self.enabled = states.contains(Atspi.StateType.ENABLED)
        self.selected = states.contains(Atspi.StateType.SELECTED)
        self._actions = None

    @property
    def actions(self):
        """The names of the element's actions, read once, when first asked for."""
        if self._actions is None:
            action = self.node.get_action_iface()
            self._actions = [action.get_action_name(i) for i in range(action.get_n_actions())] if action else []
        return self._actions

    def labels(self):
        """The names of the elements that label this one (AT-SPI's labelled-by relation)."""
        names = []
        for relation in self.node.get_relation_set():
            if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
                names += [relation.get_target(i).get_name() for i in range(relation.get_n_targets())]
        return names

    @property
    def interactive(self):
        return self.focusable or self.role in INTERACTIVE_ROLES or bool(self.actions)

    def describe(self):
        return "%s %r at %s (actions %s%s)" % (self.role_name, self.name, "/".join(self.path), self.actions,
                                              ", focusable" if self.focusable else "")


def walk(root, visit=None):
    """Every element below `root`, depth first, read as a screen reader reads a tree: a node's
    child count first, then each child with everything below it, then the next index, so a
    node's children are asked for by the indices it gave before its subtree was read.
    Elements that vanish while they are read are passed over, as a screen reader passes over
    them. `visit`, when given, is called with each element as it is read, before its children.
    """
    found = []
    _walk(root, (), found, visit)
    return found


def _walk(node, path, found, visit):
    try:
        element = Element(node, path)
        count = node.get_child_count()
    except GLib.Error:
        return
    found.append(element)
    if visit:
        visit(element)
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None:
            _walk(child, path + ("%s[%d]" % (element.role_name, i),), found, visit)


def first(elements, name, role=None):
    """The first showing element of that name (and role) among `elements`; None when none is."""
    for element in elements:
        if element.name == name and element.showing and (role is None or element.role == role):
            return element
    return None


def unnamed_interactive(elements):
    """The interactive elements on screen that carry no name."""
    return [e for e in elements if e.showing and not e.name.strip() and e.interactive]


def act(element):
    """Runs the element's first action (a button's press, a list item's toggle) through AT-SPI,
    as a screen reader does on the user's command."""
    return element.node.get_action_iface().do_action(0)
