#include "core/xml/XMLNode.h"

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
    if (!fromParent) {
        return nullptr;
    }
    if (fromParent->_name == name) {
        return fromParent;
    }
    if (fromParent->_children) {
        for (const auto& child : *fromParent->_children) {
            if (auto found = childNamed(name, child)) {
                return found;
            }
        }
    }
    return nullptr;
}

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
