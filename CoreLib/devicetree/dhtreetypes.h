#pragma once
// Small types shared by the rows of the device tree, its models and the
// extensions attached to the rows: which of the two trees a call is about,
// and the result bits of offering a newly current row up the selector tree.
//
// They live apart from DHDataItem so that the extension interface can name
// them without including the row class (the row class includes the extension
// interface). DHDataItem publishes the flags under its own scope as
// DHDataItem::ExtCurrentFlags.

#include <QFlags>
#include <QMetaType>

// The two trees that one set of rows forms.
enum tChains : int {
    ChainSelector = 0, // selector tree: root rows, port rows, their module rows
    ChainStatus = 1,   // status tree: port rows and their module rows
};

// Bits an extension sets while the current row is offered up the selector tree.
enum DHExtCurrentFlag : int {
    ExtCurrentHandled = 0x1,      // the row is handled: the walk stops here
    ExtCurrentMainControl = 0x2,  // an extension filled the control panel's main area
    ExtCurrentChildControl = 0x4, // an extension filled the control panel's child area
};
Q_DECLARE_FLAGS(DHExtCurrentFlags, DHExtCurrentFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(DHExtCurrentFlags)

Q_DECLARE_METATYPE(tChains)
