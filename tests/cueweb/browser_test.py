"""The page in a real browser: headless Chromium on a 360 x 740 phone
viewport, driven by Selenium. Run by cueweb_browser_test, which starts the
gateway in front of the shared answering peer and passes its address.

Whenever this script prints "peer", the harness answers with one line: the
messages the peer received since the last time, as a JSON list of hex
strings. So every step checks the exact bytes that reached the server.
"""
import datetime
import json
import os
import shutil
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

URL = sys.argv[1]
PASSWORD = sys.argv[2]
SCREENSHOT = sys.argv[3] if len(sys.argv) > 3 else ''
WEEKDAYS = ['星期日', '星期一', '星期二', '星期三', '星期四', '星期五', '星期六']


def peer():
    print('peer', flush=True)
    return [bytes.fromhex(m) for m in json.loads(sys.stdin.readline())]


def peer_after():
    """The messages of an exchange that shows no line: asked until they came."""
    for _ in range(100):
        messages = peer()
        if messages:
            return messages
        time.sleep(0.05)
    return []


def exchange(*messages):
    """The bytes of one exchange as the gateway makes it."""
    return [b'TOLQ', *messages, b'QQQ']


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def main():
    profile = tempfile.mkdtemp(prefix='cueweb-chromium-')
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for flag in ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--user-data-dir=' + profile, '--window-size=360,740', '--lang=zh-CN']:
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    try:
        run(driver)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def run(driver):
    driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                           {'width': 360, 'height': 740, 'deviceScaleFactor': 2, 'mobile': True})
    wait = WebDriverWait(driver, 15)
    driver.get(URL)
    wait.until(lambda d: d.find_element(By.ID, 'login').is_displayed())
    check(driver.execute_script('return window.innerWidth') == 360, 'a 360 px wide viewport')

    # Without a session nothing reaches the server, whatever the page asks.
    status = driver.execute_async_script(
        "const done = arguments[0];"
        "fetch('/api/player', {method: 'POST', body: 'argument=1',"
        " headers: {'Content-Type': 'application/x-www-form-urlencoded'}}).then(r => done(r.status));")
    check(status == 401, 'a command without login is refused: %s' % status)
    driver.find_element(By.ID, 'password').send_keys('falsch')
    driver.find_element(By.ID, 'login-button').click()
    wait.until(lambda d: d.find_element(By.ID, 'login-message').text == '密码错误!')
    check(peer() == [], 'nothing reached the server before the login')

    password = driver.find_element(By.ID, 'password')
    password.clear()
    password.send_keys(PASSWORD)
    driver.find_element(By.ID, 'login-button').click()
    wait.until(lambda d: d.find_element(By.ID, 'remote').is_displayed())
    check(driver.get_cookies() and all(c['httpOnly'] for c in driver.get_cookies()),
          'the session cookie is HttpOnly')
    check(driver.execute_script('return document.cookie') == '', 'no script sees the cookie')

    def top_line():
        items = driver.find_elements(By.CSS_SELECTOR, '#status li')
        return items[0].text if items else ''

    def press(button, line):
        count = len(driver.find_elements(By.CSS_SELECTOR, '#status li'))
        driver.execute_script('arguments[0].scrollIntoView({block: "center"})', button)
        button.click()
        if line:
            wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, '#status li')) > count)
            check(top_line() == line, 'status line %r, expected %r' % (top_line(), line))
            # The same line where the thumb is: at the bottom of the screen,
            # announced by screen readers.
            outcome = driver.find_element(By.ID, 'outcome')
            check(outcome.text == line, 'outcome line %r, expected %r' % (outcome.text, line))
            bottom = driver.execute_script(
                'const r = arguments[0].getBoundingClientRect();'
                ' return [r.bottom, window.innerHeight, getComputedStyle(arguments[0]).position];',
                outcome)
            check(abs(bottom[0] - bottom[1]) < 1 and bottom[2] == 'fixed',
                  'the outcome line is fixed at the bottom: %s' % bottom)
            check(outcome.get_attribute('aria-live') == 'polite', 'the outcome line is announced')

    def by_name(name, scope=None):
        scope = scope or driver
        found = [b for b in scope.find_elements(By.TAG_NAME, 'button') if b.accessible_name == name]
        check(len(found) >= 1, 'a button named %s' % name)
        return found[0]

    # The eight player buttons, by their accessible names.
    player = [('播放/暂停', 1, '播放/暂停命令已发送!'), ('上一曲', 2, '前一曲命令已发送!'),
              ('下一曲', 3, '后一曲命令已发送!'), ('停止', 4, '停止播放命令已发送!'),
              ('音量+', 5, '增加音量命令已发送!'), ('音量－', 6, '减小音量命令已发送!'),
              ('静音', 7, '静音命令已发送!'), ('最大音量', 8, '最大音量命令已发送!')]
    for name, argument, line in player:
        press(by_name(name), line)
        check(peer() == exchange(bytes([0x53, 4, argument])), 'bytes of %s' % name)

    # The timetable switch with its outcome lines.
    schedule = Select(driver.find_element(By.ID, 'schedule'))
    check(schedule.first_selected_option.text == '雨天作息表', 'the handheld starts on 雨天作息表')
    for index, line in [(0, '作息表切换成功[晴天]!'), (3, '停止作息表的播放!'), (4, '开始作息表的播放!')]:
        schedule.select_by_index(index)
        press(by_name('切换'), line)
        check(peer() == exchange(bytes([0x53, 1, index])), 'bytes of 切换 %d' % index)

    # The tracks of the settings.
    common = Select(driver.find_element(By.ID, 'common'))
    check([o.text for o in common.options] == ['上课铃', '下课铃', '眼保健操'], 'the common tracks')
    common.select_by_visible_text('眼保健操')
    press(driver.find_element(By.ID, 'play-common'), '常用曲目播放命令已发送!')
    check(peer() == exchange(bytes([0x53, 2, 2])), 'bytes of the common track')
    check(driver.find_element(By.ID, 'play-common').accessible_name == '播放', 'named 播放')
    Select(driver.find_element(By.ID, 'list')).select_by_index(1)
    press(driver.find_element(By.ID, 'play-list'), '列表曲目播放命令已发送!')
    check(peer() == exchange(bytes([0x53, 3, 1])), 'bytes of the list track')

    # An announcement: sent without a line, as in the dialogs.
    text = '同学们好，现在开始做眼保健操。'
    driver.find_element(By.ID, 'say-text').send_keys(text)
    press(by_name('远程朗读'), None)
    gbk = text.encode('gbk') + b'\0'
    check(peer_after() == exchange(bytes([0x59, len(gbk) & 0xFF, len(gbk) >> 8]) + gbk), 'bytes of 朗读')

    # The song list, and a tap on an entry.
    press(by_name('刷新状态'), '双击歌曲列表可切换播放曲目!')
    check(peer() == exchange(b'G\0\0'), 'bytes of the status query')
    songs = driver.find_elements(By.CSS_SELECTOR, '#songs button')
    check([s.text for s in songs] == ['国歌', '茉莉花', '运动员进行曲'], 'the song list shown')
    check(songs[1].get_attribute('aria-current') == 'true', 'the current entry marked')
    count = len(driver.find_elements(By.CSS_SELECTOR, '#status li'))
    songs[2].click()
    check(peer_after() == exchange(bytes([0x53, 5, 2])), 'bytes of a tap on the third song')
    check(len(driver.find_elements(By.CSS_SELECTOR, '#status li')) == count, 'no line for a tap')

    # Today's timetable of the chosen schedule (晴天作息表 for index 0).
    schedule.select_by_index(0)
    press(by_name('查看'), None)
    wait.until(lambda d: d.find_element(By.ID, 'timetable').is_displayed())
    heading = driver.find_element(By.ID, 'timetable-heading').text
    today = WEEKDAYS[(datetime.date.today().weekday() + 1) % 7]
    check('晴天' in heading and today in heading, 'timetable heading %r' % heading)
    items = driver.find_elements(By.CSS_SELECTOR, '#timetable-items li')
    check(len(items) >= 1, 'the day has its items or says it has none')
    check(peer() == [], 'the timetable needs no server')

    # An upload picked in the browser, with its line.
    folder = tempfile.mkdtemp(prefix='cueweb-upload-')
    path = os.path.join(folder, 'bell.wav')
    content = bytes(range(256)) * 10
    with open(path, 'wb') as f:
        f.write(content)
    driver.find_element(By.ID, 'file').send_keys(path)
    press(by_name('上传并播放'), '文件上传成功!')
    shutil.rmtree(folder)
    check(peer() == exchange(b'UPF' + (9).to_bytes(4, 'little') + b'bell.wav\0',
                             len(content).to_bytes(4, 'little') + content), 'bytes of the upload')

    if SCREENSHOT:
        driver.execute_script('window.scrollTo(0, 0)')
        driver.save_screenshot(SCREENSHOT)

    # Leaving: the old token is worth nothing, and nothing goes out.
    csrf_status = driver.execute_async_script(
        "const done = arguments[0];"
        "document.getElementById('logout').click();"
        "setTimeout(() => fetch('/api/player', {method: 'POST', body: 'argument=1',"
        " headers: {'Content-Type': 'application/x-www-form-urlencoded'}}).then(r => done(r.status)), 500);")
    check(csrf_status == 401, 'after 退出 a command is refused: %s' % csrf_status)
    wait.until(lambda d: d.find_element(By.ID, 'login').is_displayed())
    check(peer() == [], 'nothing reached the server after leaving')
    print('browser test passed', flush=True)


if __name__ == '__main__':
    main()
