"""The service's stand-in as the idle client's figure scripts set it up
(bench/idle-figures.sh, bench/start-order.sh): one account of 1,000
contacts in five groups, and the engine's settings naming the stand-in."""


def accounts_text():
    lines = ["[account]", "user=anna", "password=s3cret", "display=Anna Berg"]
    lines += [f"group={g},0,Group {g}" for g in range(1, 6)]
    lines += [f"contact=user{i:04d},1,{1 + i % 5},Contact {i:04d}" for i in range(1000)]
    return "\n".join(lines) + "\n"


def settings_text(address, udp, tcp):
    # The engine's settings naming the service, as the registry file holds them.
    return ("ZorvRegistry 1\n[]\n[Software]\n[Software\\Zorv]\n[Software\\Zorv\\Ng]\n"
            "[Software\\Zorv\\Ng\\Configuration]\n[Software\\Zorv\\Ng\\Configuration\\system]\n"
            "[Software\\Zorv\\Ng\\Configuration\\system\\Engine]\n"
            f"\"ConnectionServerAddress\"=sz:\"{address}%00\"\n"
            f"\"ConnectionServerUdpPort\"=dword:{udp:08x}\n\"ConnectionServerTcpPort\"=dword:{tcp:08x}\n#end\n")
