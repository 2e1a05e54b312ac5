#!/usr/bin/python3
"""The number rules against python3-phonenumbers, for the opt-in cross-check
of CrossCheck_test.cpp.

    crosscheck.py generate COUNT SEED > numbers.tsv
        Numbers as users type them: for every region that phonenumbers knows
        and that has an ISO 3166 numeric code, example numbers of several
        types with their last digits drawn at random, each written national
        (trunk prefix and all), international ("+49 30 ..."), as E.164 and
        with the region's own international prefix in front. Lines:
        key <tab> region <tab> form <tab> typed.

    crosscheck.py compare answers.tsv
        Reads the generated lines with our answers appended (normalised
        digits or "-", the detailed and the coarse table's key, 0 for none),
        asks phonenumbers the same (parse for the region, E.164 digits,
        region of the number), sorts every difference into its class and
        prints the classes with counts and examples. Exits 1 when a
        difference fits no known class.
"""
import collections
import json
import random
import sys

import phonenumbers
from phonenumbers import PhoneMetadata, PhoneNumberFormat, PhoneNumberType

ISO = "/usr/share/iso-codes/json/iso_3166-1.json"
TYPES = [PhoneNumberType.FIXED_LINE, PhoneNumberType.MOBILE, PhoneNumberType.FIXED_LINE_OR_MOBILE,
         PhoneNumberType.TOLL_FREE, PhoneNumberType.VOIP]


def iso_numeric():
    with open(ISO, encoding="utf-8") as f:
        return {e["alpha_2"]: int(e["numeric"]) for e in json.load(f)["3166-1"]}


def own_prefix(region):
    meta = PhoneMetadata.metadata_for_region(region)
    preferred = (meta.preferred_international_prefix or "").replace("~", "")
    if preferred.isdigit():
        return preferred
    return meta.international_prefix if (meta.international_prefix or "").isdigit() else None


def generate(count, seed):
    rng = random.Random(seed)
    keys = iso_numeric()
    regions = sorted(r for r in phonenumbers.SUPPORTED_REGIONS if r in keys)
    lines = []
    while len(lines) < count:
        region = rng.choice(regions)
        kind = rng.choice(TYPES)
        example = phonenumbers.example_number_for_type(region, kind)
        if example is None:
            continue
        national = str(example.national_number)
        keep = max(len(national) - rng.randint(2, 4), 1)
        digits = national[:keep] + "".join(rng.choice("0123456789") for _ in national[keep:])
        number = phonenumbers.PhoneNumber(country_code=example.country_code, national_number=int(digits),
                                          italian_leading_zero=example.italian_leading_zero,
                                          number_of_leading_zeros=example.number_of_leading_zeros)
        e164 = phonenumbers.format_number(number, PhoneNumberFormat.E164)
        forms = {
            "national": phonenumbers.format_number(number, PhoneNumberFormat.NATIONAL),
            "international": phonenumbers.format_number(number, PhoneNumberFormat.INTERNATIONAL),
            "e164": e164,
        }
        prefix = own_prefix(region)
        if prefix:
            forms["own-prefix"] = prefix + " " + e164[1:]
        for form, typed in forms.items():
            lines.append(f"{keys[region]}\t{region}\t{form}\t{typed}")
    print("\n".join(lines[:count]))


def theirs(typed, region, keys):
    """phonenumbers' E.164 digits (None when it does not parse) and the key
    of the number's region (0 for none)."""
    try:
        number = phonenumbers.parse(typed, region)
    except phonenumbers.NumberParseException:
        return None, 0
    digits = phonenumbers.format_number(number, PhoneNumberFormat.E164)[1:]
    return digits, keys.get(phonenumbers.region_code_for_number(number) or "", 0)


# Keys that have a name and a two-letter code but no dialling plan.
NO_PLAN = {531, 534, 535, 736}


def classify_normalised(key, region, form, typed, ours, their):
    """The class of a difference in the digits, or None."""
    trunk = PhoneMetadata.metadata_for_region(region).national_prefix or ""
    if ours == "-":
        if key in NO_PLAN:
            return "ours refuses: the key has no dialling plan, so only 00 or + leads an international number"
        return None
    if their is None:
        return "theirs refuses what ours takes"
    if form == "national":
        if not typed.lstrip().startswith("0") and not (trunk and typed.lstrip().startswith(trunk)):
            return "national number without a trunk prefix in front: ours takes it as international as written"
        if key in NO_PLAN:
            return "national number of a key without a plan: ours takes it as international as written"
        return "national number: our plan's trunk prefix or calling code differs from theirs"
    if form == "own-prefix":
        return "own international prefix: our plan's prefix differs from theirs"
    return None


def classify_country(table, ours, their, digits, names):
    if ours == 0 and table == "detailed":
        if digits.startswith("1"):
            return "detailed: North American area code not in the table (no country)"
        for shared in ("7", "262", "672", "972"):
            if digits.startswith(shared):
                return f"detailed: calling code {shared} beyond the listed ranges (no country)"
    if ours == 0:
        return f"{table}: no entry for the prefix; theirs: {names.get(their, their)}"
    if their == 0:
        return f"{table}: theirs has no region (non-geographic or unassigned), ours names one"
    return f"{table}: ours {names.get(ours, ours)}, theirs {names.get(their, their)}"


def compare(path):
    keys = iso_numeric()
    with open(ISO, encoding="utf-8") as f:
        names = {int(e["numeric"]): e["name"] for e in json.load(f)["3166-1"]}
    names.update({530: "Netherlands Antilles (530)", 736: "Sudan (736)"})
    classes = collections.defaultdict(list)
    rows = 0
    with open(path, encoding="utf-8") as answers:
        for line in answers:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 7:
                continue
            key, region, form, typed, ours, detailed, coarse = fields
            rows += 1
            their, their_key = theirs(typed, region, keys)
            if ours != (their or "-"):
                cls = classify_normalised(int(key), region, form, typed, ours, their)
                classes[cls or "UNEXPLAINED digits"].append(f"{region} {form} '{typed}': ours {ours} theirs {their}")
            if their is None or ours != their:
                continue  # the country is compared on the numbers both sides read alike
            for table, value in (("detailed", int(detailed)), ("coarse", int(coarse))):
                if value != their_key:
                    cls = classify_country(table, value, their_key, ours, names)
                    classes[cls].append(f"{region} '{typed}' {ours}: ours {value} theirs {their_key}")
    total = sum(len(v) for v in classes.values())
    print(f"{rows} numbers, {total} differences in {len(classes)} classes")
    for cls, examples in sorted(classes.items(), key=lambda item: -len(item[1])):
        print(f"\n{len(examples):6d}  {cls}")
        for example in examples[:6]:
            print(f"        {example}")
    return 1 if any(cls.startswith("UNEXPLAINED") for cls in classes) else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "generate":
        generate(int(sys.argv[2]), int(sys.argv[3]))
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "compare":
        return compare(sys.argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
