#!/usr/bin/python3
# Independent values of the legacy SVBRDF lobes for LegacyBrdfModels_test.cpp,
# written from the formulas with numpy in double precision.
import numpy as np
def nz(a): a=np.array(a,float); return a/np.linalg.norm(a)
n=nz([0.1,0.2,0.97]); l=nz([0.3,-0.2,0.9]); v=nz([-0.4,0.1,0.8])
cnl=max(n@l,0); h=l+v; hh=h@h; hn=h@n; hat=h/np.sqrt(hh)
def phong(e):
    r=2*(l@n)*n-l; x=r@v; return 0 if x<=0 else x**e
def bp(e): return (hn/np.sqrt(hh))**e
out={}
out[0]=1/np.pi*phong(20.0)
out[3]=(2**5+2)/(8*np.pi)*bp(2**5)
a=0.3; k=1/a**2; E=np.exp((1-hh/hn**2)*k)
out[6]=k/np.pi*0.25*E*np.sqrt(cnl/max(n@v,0.1))
ax,c,ay=0.3,0.02,0.2; det=ax**2*ay**2-c**2
M=np.array([[ay**2,-c],[-c,ax**2]])/det
t=nz([n[2],0,-n[0]]); b=nz(np.cross(n,t)); x=(h@t)/hn; y=(h@b)/hn
E=np.exp(-(np.array([x,y])@M@np.array([x,y])))
out[10]=1/(np.pi*np.sqrt(det))*0.25*E*np.sqrt(cnl/max(n@v,0.1))
p0,p1=4.0,6.0
tt=nz([n[2],0,-n[0]]); bb=np.cross(n,tt)
hx,hy,hz=hat@tt,hat@bb,hat@n
ex=(2**p0*hx**2+2**p1*hy**2)/(1-hz**2)
A=max(v@hat,1e-6)*max(cnl,max(n@v,1e-6))
out[16]=np.sqrt((2**p1+1)*(2**p0+1))/(8*np.pi)*(hn/np.sqrt(hh))**ex/A
def ct(m,F):
    NV=max(n@v,0); NH=max(n@hat,0); VH=max(v@hat,0)
    G=min(max(2*NH*min(cnl,NV)/VH,0),1)
    D=np.exp((NH**2-1)/(m**2*NH**2))/(m**2*NH**4)
    return F(VH)*D*G/(NV*np.pi)
def fres(c,eta):
    # exact unpolarised dielectric reflectance, outer medium 1
    st2=(1-c*c)/eta**2; ct_=np.sqrt(1-st2)
    rs=(c-eta*ct_)/(c+eta*ct_); rp=(ct_-eta*c)/(ct_+eta*c)
    return 0.5*(rs*rs+rp*rp)
out[17]=ct(0.3,lambda c: fres(c,1.5))
out[19]=ct(0.3,lambda c: 0.04+0.96*(1-c)**5)
for k in sorted(out): print(k, repr(np.float32(out[k])))
print("cnl",cnl)
