#!/usr/bin/python3
# The board's page in headless Chromium, driven with Selenium (chromium,
# chromium-driver, python3-selenium), for a program that reads and writes
# lines: the board's browser test and the board's demo.
#
#   boardpeer.py URL [WIDTHxHEIGHT]
#
# It prints "ready" once the page is open, then answers each command on its
# standard input with one line on its standard output:
#   wait SECONDS EXPRESSION   "ok VALUE" as soon as the JavaScript EXPRESSION
#                             is true (polled every 50 ms), "timeout VALUE"
#                             after SECONDS; VALUE is its last value as JSON
#   eval EXPRESSION           "ok VALUE"
#   async SECONDS BODY        runs BODY as an async script (its last argument
#                             is the callback that takes the result): "ok VALUE"
#   shot PATH                 a screenshot of the page into PATH: "ok"
#   quit                      "ok", and it ends
# A command that fails prints "error WHAT". Chromium ends with it.
import json
import os
import shutil
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def start(url, size):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless", "--disable-gpu", "--hide-scrollbars",
                     "--disable-dev-shm-usage", "--window-size=" + size.replace("x", ",")):
        options.add_argument(argument)
    if os.geteuid() == 0:  # Chromium refuses root without it
        options.add_argument("--no-sandbox")
    profile = tempfile.mkdtemp(prefix="boardpeer-")
    options.add_argument("--user-data-dir=" + profile)
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_script_timeout(300)
    driver.get(url)
    return driver, profile


def main():
    url = sys.argv[1]
    size = sys.argv[2] if len(sys.argv) > 2 else "1400x900"
    driver, profile = start(url, size)
    try:
        say("ready")
        for line in sys.stdin:
            command, _, rest = line.rstrip("\n").partition(" ")
            try:
                if command == "wait":
                    seconds, _, expression = rest.partition(" ")
                    limit = time.monotonic() + float(seconds)
                    while True:
                        value = driver.execute_script("return (" + expression + ");")
                        if value:
                            say("ok " + json.dumps(value, ensure_ascii=False))
                            break
                        if time.monotonic() > limit:
                            say("timeout " + json.dumps(value, ensure_ascii=False))
                            break
                        time.sleep(0.05)
                elif command == "eval":
                    value = driver.execute_script("return (" + rest + ");")
                    say("ok " + json.dumps(value, ensure_ascii=False))
                elif command == "async":
                    seconds, _, body = rest.partition(" ")
                    driver.set_script_timeout(float(seconds))
                    value = driver.execute_async_script(body)
                    say("ok " + json.dumps(value, ensure_ascii=False))
                elif command == "shot":
                    driver.save_screenshot(rest)
                    say("ok")
                elif command == "quit":
                    say("ok")
                    break
                else:
                    say("error unknown command " + command)
            except Exception as e:  # the page's or the driver's: told, not fatal
                say("error " + " ".join(str(e).split()))
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
