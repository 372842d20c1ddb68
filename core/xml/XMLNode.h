// One element of an XML document: its name as written (a namespace prefix stays in it, colon
// included), its text, its attributes and its child elements. Nodes are shared (XMLNodePtr); a node
// holds its children and nothing points back to the parent.
//
// "None" is kept apart from "empty" throughout: value() is std::nullopt when the element has no text
// that survives trimming, params() when it has no attributes, children() until the first child.
//
// Walking a tree: the lookups answer a null XMLNodePtr for an absent element, and the static helpers
// (childOf, childrenOf, valueOf, paramOf) accept a null node and answer null or none for it, so a chain
// of lookups needs no checks between its steps:
//
//     const auto title = XMLNode::valueOf(XMLNode::childOf(XMLNode::childOf(root, "channel"), "title"));
//     // std::nullopt when root, channel or title is missing, or title has no text
#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class XMLNode;
using XMLNodePtr = std::shared_ptr<XMLNode>;
using XMLNodeList = QList<XMLNodePtr>;
using XMLParams = QMap<QString, QString>;

class XMLNode {
public:
    XMLNode() = default;
    explicit XMLNode(const QString& name) : _name(name) {}
    ~XMLNode();
    XMLNode(const XMLNode&) = default;
    XMLNode& operator=(const XMLNode&) = default;

    const QString& name() const { return _name; }
    void setName(const QString& name) { _name = name; }
    const std::optional<QString>& value() const { return _value; }
    void setValue(std::optional<QString> value) { _value = std::move(value); }
    const std::optional<XMLParams>& params() const { return _params; }
    void setParams(std::optional<XMLParams> params) { _params = std::move(params); }
    const std::optional<XMLNodeList>& children() const { return _children; }
    void setChildren(std::optional<XMLNodeList> children) { _children = std::move(children); }

    // Appends to the text (which starts empty) and to the children (the list is made on the first).
    void appendValue(const QString& text);
    void addChild(const XMLNodePtr& child);

    // The first direct child whose name equals the given one exactly (case counts); null when there is
    // none.
    XMLNodePtr childNamed(const QString& name) const;
    // The first element of that name in the subtree of fromParent, searched depth-first in document
    // order with fromParent itself first; null when there is none or fromParent is null. The receiver,
    // when called on one, plays no part.
    static XMLNodePtr childNamed(const QString& name, const XMLNodePtr& fromParent);
    // For each direct child in order, the first element of that name in the child's subtree (the child
    // itself first), where there is one: a child of that name adds itself, a child of another name at
    // most one of its descendants. std::nullopt, never an empty list, when nothing was found.
    std::optional<XMLNodeList> childrenNamed(const QString& name) const;

    // The same lookups on a node that may be null, and its text and attributes.
    static XMLNodePtr childOf(const XMLNodePtr& node, const QString& name);
    static std::optional<XMLNodeList> childrenOf(const XMLNodePtr& node, const QString& name);
    static std::optional<QString> valueOf(const XMLNodePtr& node);
    static std::optional<QString> paramOf(const XMLNodePtr& node, const QString& name);

private:
    QString _name;
    std::optional<QString> _value;
    std::optional<XMLParams> _params;
    std::optional<XMLNodeList> _children;
};
