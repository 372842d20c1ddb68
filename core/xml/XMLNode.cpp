/*
 * Builds and searches a tree of shared elements. Both the subtree search and the destructor keep
 * their own list of pending nodes, so the depth of a tree costs heap memory and not call stack.
 * childrenNamed() runs the subtree search once per direct child, while the static helpers add a
 * null check in front of the member lookups.
 */
#include "core/xml/XMLNode.h"

// The first call creates the value, even from an empty text; until then the element counts as
// having none.
void XMLNode::appendValue(const QString& text) {
    if (_value) {
        _value->append(text);
    } else {
        _value = text;
    }
}

void XMLNode::addChild(const XMLNodePtr& child) {
    if (!_children) {
        _children.emplace();
    }
    _children->append(child);
}

XMLNodePtr XMLNode::childNamed(const QString& name) const {
    if (_children) {
        for (const auto& child : *_children) {
            if (child && child->_name == name) {
                return child;
            }
        }
    }
    return nullptr;
}

XMLNodePtr XMLNode::childNamed(const QString& name, const XMLNodePtr& fromParent) {
    // Pre-order with a stack of its own: a page of many unclosed tags makes a very deep tree.
    if (!fromParent) {
        return nullptr;
    }
    if (fromParent->_name == name) {
        return fromParent;
    }
    std::vector<XMLNodePtr> stack;
    auto pushChildren = [&stack](const XMLNode& node) {
        if (node._children) {
            // Pushed in reverse so that the first child is popped next: for children b and c the
            // stack gets c, then b, and all of b's subtree is searched before c.
            for (auto it = node._children->crbegin(); it != node._children->crend(); ++it) {
                stack.push_back(*it);
            }
        }
    };
    pushChildren(*fromParent);
    while (!stack.empty()) {
        XMLNodePtr node = std::move(stack.back());
        stack.pop_back();
        if (node->_name == name) {
            return node;
        }
        pushChildren(*node);
    }
    return nullptr;
}

XMLNode::~XMLNode() {
    // Children are released one level at a time rather than by recursion.
    if (!_children) {
        return;
    }
    // Takes over the references, so that dropping the list destroys no child yet.
    std::vector<XMLNodePtr> doomed(_children->begin(), _children->end());
    _children.reset();
    while (!doomed.empty()) {
        XMLNodePtr node = std::move(doomed.back());
        doomed.pop_back();
        // A count of 1 means that only this loop holds the node, so its children can be moved out
        // before it dies; its own destructor then finds no list and returns at once. A node still
        // held elsewhere keeps its children.
        if (node.use_count() == 1 && node->_children) {
            for (XMLNodePtr& child : *node->_children) {
                doomed.push_back(std::move(child));
            }
            node->_children.reset();
        }
    }
}

// For the children <a/> and <b><a/><a/></b>, the name "a" gives two nodes: the first child and the
// first a inside b.
std::optional<XMLNodeList> XMLNode::childrenNamed(const QString& name) const {
    XMLNodeList found;
    if (_children) {
        for (const auto& child : *_children) {
            if (auto node = childNamed(name, child)) {
                found.append(node);
            }
        }
    }
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return found;
}

XMLNodePtr XMLNode::childOf(const XMLNodePtr& node, const QString& name) {
    return node ? node->childNamed(name) : nullptr;
}

std::optional<XMLNodeList> XMLNode::childrenOf(const XMLNodePtr& node, const QString& name) {
    return node ? node->childrenNamed(name) : std::nullopt;
}

std::optional<QString> XMLNode::valueOf(const XMLNodePtr& node) {
    return node ? node->_value : std::nullopt;
}

// An attribute written with an empty value gives an empty string; only a missing one gives none.
std::optional<QString> XMLNode::paramOf(const XMLNodePtr& node, const QString& name) {
    if (!node || !node->_params) {
        return std::nullopt;
    }
    const auto found = node->_params->constFind(name);
    if (found == node->_params->cend()) {
        return std::nullopt;
    }
    return *found;
}
