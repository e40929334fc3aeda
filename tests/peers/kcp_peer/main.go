// kcp_peer: the KCP game-server peer of the tests. It listens on 127.0.0.1 (port 0 by default),
// prints {"udp":PORT} as its first line, and speaks KCP with the client's session settings
// (no-delay off, 30 ms interval, fast resend 2, no congestion control, windows 32, MTU 1400).
// Each message carries the 4-byte big-endian length head; inside it the tagged frames.
//
// It prints "conv N" when a conversation starts and "msg HEX" for every message it receives
// ("msg N bytes" beyond 512 bytes), so tests can check what reached the server byte by byte. Modes (-mode):
//   echo       send every message back as it came
//   silent     echo the first -n messages, then never answer again (no acks either)
//   pings      echo, and send a ping frame every -every
//   burst      on the first message, send -n data frames (tags 1..n) at once, then echo
//   malformed  on the first message, send broken bodies, then one good frame (tag 99, "ok")
//   udp-echo   a plain UDP echo server, no KCP (the floor of the benchmark)
//   client     a KCP client: -target host:port, -count round trips of -size bytes, one every
//              -period when set; prints "p50_us N p99_us N"
// It exits when its standard input closes.
package main

import (
	"encoding/binary"
	"encoding/hex"
	"flag"
	"fmt"
	"io"
	"net"
	"os"
	"sort"
	"sync"
	"time"

	kcp "github.com/xtaci/kcp-go"
)

var (
	mode   = flag.String("mode", "echo", "behaviour")
	port   = flag.Int("port", 0, "UDP port")
	n      = flag.Int("n", 3, "count for silent and burst")
	every  = flag.Duration("every", time.Second, "ping period")
	target = flag.String("target", "", "server of client mode")
	count  = flag.Int("count", 1000, "round trips of client mode")
	size   = flag.Int("size", 64, "message size of client mode")
	period = flag.Duration("period", 0, "client mode: start a round trip every period (0: back to back)")
)

var out sync.Mutex

func say(format string, args ...interface{}) {
	out.Lock()
	fmt.Printf(format+"\n", args...)
	out.Unlock()
}

func head(body []byte) []byte {
	m := make([]byte, 4+len(body))
	binary.BigEndian.PutUint32(m, uint32(len(body)))
	copy(m[4:], body)
	return m
}

func frame(tag uint32, payload []byte) []byte {
	f := make([]byte, 9+len(payload))
	binary.BigEndian.PutUint32(f[1:], uint32(len(payload)))
	binary.BigEndian.PutUint32(f[5:], tag)
	copy(f[9:], payload)
	return f
}

var ping = []byte{1, 0, 0, 0, 0}

func configure(k *kcp.KCP) {
	k.NoDelay(0, 30, 2, 1)
	k.WndSize(32, 32)
	k.SetMtu(1400)
}

type session struct {
	k        *kcp.KCP
	conv     uint32
	addr     *net.UDPAddr
	received int
	silent   bool
}

func serve(conn *net.UDPConn) {
	var mu sync.Mutex
	sessions := map[string]*session{}
	send := func(s *session, m []byte) {
		if r := s.k.Send(m); r < 0 {
			fmt.Fprintf(os.Stderr, "send of %d bytes refused: %d\n", len(m), r)
		}
		s.k.Update()
	}
	onMessage := func(s *session, m []byte) {
		s.received++
		if len(m) <= 512 {
			say("msg %s", hex.EncodeToString(m))
		} else {
			say("msg %d bytes", len(m))
		}
		switch *mode {
		case "silent":
			if s.received >= *n {
				s.silent = true
			}
			send(s, m)
		case "burst":
			if s.received == 1 {
				for i := 1; i <= *n; i++ {
					send(s, head(frame(uint32(i), []byte(fmt.Sprintf("burst-%d", i)))))
				}
			}
			send(s, m)
		case "malformed":
			if s.received == 1 {
				send(s, head([]byte{0, 0, 0, 0}))                                  // a body of 4 bytes
				send(s, []byte{0, 0, 0, 16, 'a'})                                  // head longer than the message
				send(s, head([]byte{0, 0, 0, 0, 3, 0, 0, 0, 1, 'a'}))              // payload shorter than L
				send(s, head([]byte{0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}))       // L = 0xFFFFFFFF
				send(s, []byte{0, 0})                                              // shorter than a head
				send(s, head(frame(99, []byte("ok"))))
			}
		default:
			send(s, m)
		}
	}
	go func() {
		for range time.Tick(10 * time.Millisecond) {
			mu.Lock()
			for _, s := range sessions {
				if !s.silent {
					s.k.Update()
				}
			}
			mu.Unlock()
		}
	}()
	if *mode == "pings" {
		go func() {
			for range time.Tick(*every) {
				mu.Lock()
				for _, s := range sessions {
					send(s, head(ping))
				}
				mu.Unlock()
			}
		}()
	}
	buf := make([]byte, 65536)
	for {
		nr, addr, err := conn.ReadFromUDP(buf)
		if err != nil {
			return
		}
		if nr < 24 {
			continue
		}
		conv := binary.LittleEndian.Uint32(buf)
		mu.Lock()
		s := sessions[addr.String()]
		if s == nil || s.conv != conv {
			a := addr
			s = &session{conv: conv, addr: a}
			s.k = kcp.NewKCP(conv, func(b []byte, size int) {
				conn.WriteToUDP(b[:size], a)
			})
			configure(s.k)
			sessions[addr.String()] = s
			say("conv %d", conv)
		}
		if !s.silent {
			if r := s.k.Input(append([]byte(nil), buf[:nr]...), true, false); r != 0 {
				fmt.Fprintf(os.Stderr, "input of %d bytes refused: %d\n", nr, r)
			}
			for {
				ps := s.k.PeekSize()
				if ps < 0 {
					break
				}
				m := make([]byte, ps)
				s.k.Recv(m)
				onMessage(s, m)
			}
		}
		mu.Unlock()
	}
}

func udpEcho(conn *net.UDPConn) {
	buf := make([]byte, 65536)
	for {
		nr, addr, err := conn.ReadFromUDP(buf)
		if err != nil {
			return
		}
		conn.WriteToUDP(buf[:nr], addr)
	}
}

// client mode: one KCP session, one message in flight, pumped as tightly as the API allows.
func client() {
	raddr, err := net.ResolveUDPAddr("udp", *target)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(2)
	}
	conn, err := net.DialUDP("udp", nil, raddr)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(2)
	}
	k := kcp.NewKCP(uint32(time.Now().UnixNano()%2147483646)+1, func(b []byte, size int) { conn.Write(b[:size]) })
	configure(k)
	var mu sync.Mutex
	arrived := make(chan struct{}, 1)
	go func() {
		buf := make([]byte, 65536)
		for {
			nr, err := conn.Read(buf)
			if err != nil {
				return
			}
			mu.Lock()
			k.Input(append([]byte(nil), buf[:nr]...), true, false)
			mu.Unlock()
			select {
			case arrived <- struct{}{}:
			default:
			}
		}
	}()
	go func() {
		for range time.Tick(10 * time.Millisecond) {
			mu.Lock()
			k.Update()
			mu.Unlock()
		}
	}()
	body := make([]byte, *size)
	msg := head(frame(1, body))
	got := make([]byte, 65536)
	var samples []time.Duration
	t0 := time.Now()
	for i := 0; i < *count; i++ {
		if *period > 0 {
			time.Sleep(time.Until(t0.Add(time.Duration(i) * *period)))
		}
		start := time.Now()
		mu.Lock()
		k.Send(msg)
		k.Update()
		mu.Unlock()
		for done := false; !done; {
			<-arrived
			mu.Lock()
			if k.PeekSize() >= 0 {
				k.Recv(got)
				done = true
			}
			mu.Unlock()
		}
		samples = append(samples, time.Since(start))
	}
	sort.Slice(samples, func(a, b int) bool { return samples[a] < samples[b] })
	p := func(q float64) int64 { return samples[int(q*float64(len(samples)-1))].Microseconds() }
	say("p50_us %d p99_us %d", p(0.5), p(0.99))
}

func main() {
	flag.Parse()
	go func() {
		io.Copy(io.Discard, os.Stdin)
		os.Exit(0)
	}()
	if *mode == "client" {
		client()
		return
	}
	conn, err := net.ListenUDP("udp", &net.UDPAddr{IP: net.IPv4(127, 0, 0, 1), Port: *port})
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(2)
	}
	say("{\"udp\":%d}", conn.LocalAddr().(*net.UDPAddr).Port)
	if *mode == "udp-echo" {
		udpEcho(conn)
		return
	}
	serve(conn)
}
