// The conversation page's functions. The program calls them through runJavaScript with one
// JSON argument; every value it passes is data and reaches the page only through
// textContent, attribute setters and URL encoding, never as markup or script.
'use strict';

var tolva = (function () {
    // Known only to the program and to this closure: an internal link without it is refused.
    var nonce = '';
    var layout = document.documentElement.getAttribute('data-layout') || 'single';

    function el(tag, className, text) {
        var node = document.createElement(tag);
        if (className)
            node.className = className;
        if (text !== undefined && text !== null)
            node.textContent = String(text);
        return node;
    }

    function body() { return document.getElementById('id_body'); }

    // The one way from the page to the program: a followed link "http://about-" + action,
    // the argument in the path and the page's nonce in the fragment.
    function link(action, argument) {
        if (!/^[a-z]+$/.test(action))
            return;
        var a = document.createElement('a');
        a.href = 'http://about-' + action + '/' + encodeURIComponent(String(argument || '')) +
                 '#' + nonce;
        a.style.display = 'none';
        document.head.appendChild(a);
        var ev = document.createEvent('MouseEvents');
        ev.initEvent('click', false, true);
        a.dispatchEvent(ev);
        document.head.removeChild(a);
    }

    function setSkin(skin) {
        var root = document.documentElement;
        root.classList.toggle('dark', skin.style === 'dark');
        root.classList.toggle('picture', !!skin.background);
        var s = root.style;
        if (skin.page)
            s.setProperty('--page', String(skin.page));
        if (skin.accent)
            s.setProperty('--accent', skin.accent);
        if (skin.font)
            s.setProperty('--font', JSON.stringify(String(skin.font)) +
                          ', "Noto Sans CJK SC", "Noto Sans", sans-serif');
        if (skin.fontSize)
            s.setProperty('--font-size', Number(skin.fontSize) + 'pt');
        var b = body().style;
        if (skin.background) {
            b.backgroundImage = 'url(' + JSON.stringify(String(skin.background)) + ')';
            b.backgroundPosition = -Number(skin.left || 0) + 'px ' +
                                   -Number(skin.top || 0) + 'px';
        } else {
            b.backgroundImage = '';
            b.backgroundPosition = '';
        }
    }

    function init(args) {
        nonce = String(args.nonce);
        if (args.skin)
            setSkin(args.skin);
    }

    function face(entry) {
        if (entry.face) {
            var img = el('img', 'face');
            img.src = entry.face;
            img.alt = '';
            return img;
        }
        var blank = el('div', 'face blank', Array.from(String(entry.name || '?'))[0] || '?');
        return blank;
    }

    function scrollToEnd() {
        var root = document.scrollingElement || document.documentElement;
        root.scrollTop = root.scrollHeight;
    }

    function place(node, atTop) {
        var b = body();
        if (atTop) {
            var more = document.getElementById('addmorerecord');
            b.insertBefore(node, more ? more.nextSibling : b.firstChild);
        } else {
            b.appendChild(node);
        }
    }

    // One chat entry: kind "send" (right, accent) or "recv" (left, grey).
    function chatEntry(entry) {
        var row = el('div', entry.kind === 'send' ? 'receiver' : 'sender');
        if (entry.history)
            row.classList.add('history');
        if (entry.important)
            row.classList.add('important');
        if (entry.id)
            row.id = 'msg_' + entry.id;
        var column = el('div', 'column');
        var head = el('div', 'head');
        if (entry.kind !== 'send' && layout === 'group' && entry.name)
            head.appendChild(el('span', 'name', entry.name));
        head.appendChild(el('span', 'time', entry.time));
        column.appendChild(head);
        var bubble = el('div', 'content_text');
        bubble.appendChild(el('span', 'text', entry.text));
        column.appendChild(bubble);
        var picture = face(entry);
        if (entry.kind !== 'send' && entry.userId) {
            picture.addEventListener('click', function () {
                imageCellclick(String(entry.userId));
            });
        }
        row.appendChild(picture);
        row.appendChild(column);
        return row;
    }

    // One row of the history list.
    function recordEntry(entry) {
        var row = el('div', 'record ' + (entry.kind === 'send' ? 'send' : 'recv'));
        if (entry.id)
            row.id = String(entry.id);
        var head = el('div', 'head');
        head.appendChild(el('span', 'name', entry.name));
        head.appendChild(el('span', 'time', entry.time));
        var around = el('span', 'around');
        around.id = 'around_' + entry.id;
        var a = el('a', '', '查看前后消息');
        a.href = '#';
        a.addEventListener('click', function (ev) {
            ev.preventDefault();
            link('loadmessagearound', String(entry.id));
        });
        around.appendChild(a);
        head.appendChild(around);
        row.appendChild(head);
        row.appendChild(el('div', 'text content_text_plain', entry.text));
        row.addEventListener('mouseenter', function () { addChatLogMessagesAround(row); });
        row.addEventListener('mouseleave', function () { deleteChatLogMessagesAround(row); });
        return row;
    }

    function addEntry(entry) {
        var node = layout === 'history' ? recordEntry(entry) : chatEntry(entry);
        place(node, !!entry.top);
        if (!entry.top)
            scrollToEnd();
    }

    function addNotice(text) {
        var line = el('div', 'notice');
        line.appendChild(el('span', '', text));
        place(line, false);
        scrollToEnd();
    }

    function clear() { body().innerHTML = ''; }

    // Greys out a link and stops its clicks.
    function disableLink(id) {
        var node = document.getElementById(String(id));
        if (!node)
            return;
        node.setAttribute('style', 'color:#7f7f7f;text-decoration:none;cursor:default');
        node.onclick = function () { return false; };
    }

    // The length of every voice clip once its audio knows it.
    document.addEventListener('loadedmetadata', function (ev) {
        var audio = ev.target;
        if (!audio.id || audio.id.indexOf('audio_') !== 0)
            return;
        var box = document.getElementById(audio.id.replace('audio_', 'box_'));
        var span = box && box.getElementsByTagName('span')[0];
        if (span)
            span.textContent = Number(audio.duration).toFixed(2) + '"';
    }, true);

    // No browser menu: a right click on a picture or an entry asks the window for its menu.
    document.addEventListener('contextmenu', function (ev) {
        ev.preventDefault();
        var target = ev.target;
        if (target.classList && target.classList.contains('imageList'))
            imagemenu(target.getAttribute('src'));
        else if (target.closest && target.closest('.sender, .receiver, .record'))
            meunclick('');
    });

    return {
        link: link, init: init, setSkin: setSkin, addEntry: addEntry, addNotice: addNotice,
        clear: clear, disableLink: disableLink, layout: layout
    };
})();

// The functions that entries and the windows' scripts call by name.
function getImageTotalPath() {
    var all = document.getElementsByClassName('imageList');
    var sources = [];
    for (var i = 0; i < all.length; ++i)
        sources.push(all[i].src);
    return sources.join('ImageTotalPath');
}
function imageDbclick(path) {
    tolva.link('openimage', path + 'ImageTotalPath' + getImageTotalPath());
}
function meunclick(argument) { tolva.link('popmenu', argument); }
function quickmenu(userId) { tolva.link('quickpopmenu', userId); }
function imagemenu(path) { tolva.link('imagemenu', path); }

var voice = { rest: '', playing: '' };
function playAudio(obj) {
    var audio = document.getElementById(obj.id.replace('box_', 'audio_'));
    var img = obj.getElementsByTagName('img')[0];
    if (!audio)
        return;
    if (audio.paused) {
        stopAll();
        if (img)
            setTimeout(function () { img.src = voice.playing; }, 100);
        audio.play();
    } else {
        if (img)
            img.src = voice.rest;
        audio.pause();
        audio.currentTime = 0;
    }
}
function stopAll() {
    var all = document.getElementsByTagName('audio');
    for (var i = 0; i < all.length; ++i) {
        var audio = all[i];
        if (audio.paused)
            continue;
        if (audio.played.length && audio.played.end(0) !== 0) {
            var box = document.getElementById(audio.id.replace('audio_', 'box_'));
            var img = box && box.getElementsByTagName('img')[0];
            if (img)
                img.src = voice.rest;
            audio.pause();
            audio.currentTime = 0;
        }
    }
}
