#!/usr/bin/python3
"""Times python3-phonenumbers' parse over the numbers that
bench_phone_numbers --write-numbers wrote ("region <tab> text" lines): the
scale against which bench/phone-figures.sh shows our rules. Prints the
nanoseconds per number and how many parsed."""
import sys
import time

import phonenumbers


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        numbers = [line.rstrip("\n").split("\t", 1) for line in f]
    parsed = 0
    start = time.perf_counter_ns()
    for region, text in numbers:
        try:
            number = phonenumbers.parse(text, region)
            phonenumbers.region_code_for_number(number)
            parsed += 1
        except phonenumbers.NumberParseException:
            pass
    elapsed = time.perf_counter_ns() - start
    print(f"phonenumbers parse and region: {elapsed / len(numbers):.0f} ns per number ({parsed} of {len(numbers)} parsed)")


if __name__ == "__main__":
    main()
