#!/usr/bin/python3
"""Reads a vCard file with vobject, as a CardDAV server would, and prints each card's
properties as JSON: {"FN": [{"value": ..., "params": {...}}], ...}. Fails on any error."""
import json
import sys

import vobject


def text(value):
    if isinstance(value, vobject.vcard.Address):
        return {"street": value.street, "city": value.city, "code": value.code, "country": value.country}
    if isinstance(value, vobject.vcard.Name):
        return {"family": value.family, "given": value.given}
    return value


cards = []
with open(sys.argv[1], encoding="utf-8", newline="") as stream:
    for card in vobject.readComponents(stream, validate=True):
        properties = {}
        for child in card.getChildren():
            properties.setdefault(child.name, []).append({"value": text(child.value), "params": child.params})
        cards.append(properties)
json.dump(cards, sys.stdout, ensure_ascii=False)
